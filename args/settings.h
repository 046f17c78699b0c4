// Process-wide settings outside the configuration file: a command-line option with a dotted lower-case
// name, else the environment variable of that name upper-cased with dots as underscores. The option wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::args {

// Records the process's argument list; called once by the entry point.
void SetProcessArguments(std::vector<std::string> args);
const std::vector<std::string>& ProcessArguments();

std::optional<std::string> Setting(std::string_view dotted_name);
// The same, with the environment variable name already made by EnvName, for settings read often: the
// value is still looked up every time, as the command line and the environment may change.
std::optional<std::string> Setting(std::string_view dotted_name, const std::string& env_name);
// The environment variable name of a setting: "vesk.config.file" -> "VESK_CONFIG_FILE".
std::string EnvName(std::string_view dotted_name);

// Off when absent, empty, "0" or "false" (any case); on otherwise.
bool SettingOn(std::string_view dotted_name, bool when_absent = false);

}  // namespace vesk::args
