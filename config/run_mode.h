// The run mode of the process: develop, testing or production, from the process-wide setting
// `vesk.mode`. Without the setting (or with an unknown value) the process runs in production mode.
#pragma once

#include <optional>
#include <string_view>

namespace vesk::config {

enum class RunMode { Develop, Testing, Production };

// The mode named by `text` ("develop", "testing", "production", any case); production otherwise.
RunMode RunModeFromText(std::optional<std::string_view> text);

// The mode of this process, read from the setting on every call.
RunMode CurrentRunMode();

std::string_view RunModeName(RunMode mode);

}  // namespace vesk::config
