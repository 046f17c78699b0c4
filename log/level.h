// Logger levels: each a bit of a level set, with its tag text and console colour.
#pragma once

#include <string_view>

namespace vesk::log {

enum class Level : int {
  Print = 0,  // plain print: no tag, passes every level set
  Debug = 16,
  Info = 32,
  Notice = 64,
  Warning = 128,
  Error = 256,
  Critical = 512,
  Panic = 1024,  // "raise": written always, then throws
  Fatal = 2048,  // written always, then the process ends
};

// Debug to critical.
inline constexpr int kLevelsAll = 1008;
inline constexpr int kLevelsInfo = 992;
inline constexpr int kLevelsNotice = 960;
inline constexpr int kLevelsWarning = 896;
inline constexpr int kLevelsError = 768;
inline constexpr int kLevelsCritical = 512;

// The tag ("DEBU", "INFO", ...) of a level; empty for Print and for values that are no level.
std::string_view LevelTag(Level level);
// The ANSI foreground colour code of a level's tag; 0 when it has none.
int LevelColour(Level level);

// The level set of a level name ("ALL", "INFO", "PROD", ...; upper-cased before the lookup), or -1
// when the name is unknown.
int LevelSetFromName(std::string_view name);

// Whether an entry of `level` passes `level_set`: print, raise and fatal always do.
bool LevelPasses(Level level, int level_set);

// Whether entries of this level carry a call-stack listing (when the logger's stStatus allows).
bool LevelHasListing(Level level);

}  // namespace vesk::log
