/*
 * Turns the text of a setting into a run mode and a mode into its name, with production wherever
 * nothing else matches.
 */
#include "config/run_mode.h"

#include <string>

#include "args/settings.h"
#include "text/ascii.h"

namespace vesk::config {

RunMode RunModeFromText(std::optional<std::string_view> text) {
  if (!text) return RunMode::Production;
  // Lowering first lets the comparisons ignore case: "TESTING" becomes "testing".
  const std::string s = text::LowerAscii(*text);
  if (s == "develop") return RunMode::Develop;
  if (s == "testing") return RunMode::Testing;
  return RunMode::Production;
}

RunMode CurrentRunMode() {
  auto v = args::Setting("vesk.mode");
  return v ? RunModeFromText(*v) : RunMode::Production;
}

std::string_view RunModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Develop: return "develop";
    case RunMode::Testing: return "testing";
    case RunMode::Production: return "production";
  }
  // Reached only by a value outside the enum.
  return "production";
}

}  // namespace vesk::config
