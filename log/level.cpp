/*
 * Answers questions about levels from two constant tables, one by level and one by name, both
 * searched from the front. Level sets are bit masks, so filtering is a single AND except for the
 * levels that bypass it.
 */
#include "log/level.h"

#include <string>

namespace vesk::log {
namespace {

struct LevelInfo {
  Level level;
  std::string_view tag;
  int colour;
};

// Print has no row, which is what gives it an empty tag and colour 0.
constexpr LevelInfo kLevels[] = {
    {Level::Debug, "DEBU", 33},   {Level::Info, "INFO", 32},  {Level::Notice, "NOTI", 36},
    {Level::Warning, "WARN", 35}, {Level::Error, "ERRO", 31}, {Level::Critical, "CRIT", 91},
    {Level::Panic, "PANI", 91},   {Level::Fatal, "FATA", 91},
};

const LevelInfo* find(Level level) {
  for (const auto& info : kLevels) {
    if (info.level == level) return &info;
  }
  return nullptr;
}

struct NamedSet {
  std::string_view name;
  int set;
};

constexpr NamedSet kNames[] = {
    {"ALL", kLevelsAll},      {"DEV", kLevelsAll},         {"DEVELOP", kLevelsAll},   {"DEBU", kLevelsAll},
    {"DEBUG", kLevelsAll},    {"INFO", kLevelsInfo},       {"NOTI", kLevelsNotice},   {"NOTICE", kLevelsNotice},
    {"WARN", kLevelsWarning}, {"WARNING", kLevelsWarning}, {"PROD", kLevelsWarning},  {"PRODUCT", kLevelsWarning},
    {"ERRO", kLevelsError},   {"ERROR", kLevelsError},     {"CRIT", kLevelsCritical}, {"CRITICAL", kLevelsCritical},
};

}  // namespace

std::string_view LevelTag(Level level) {
  const LevelInfo* info = find(level);
  return info ? info->tag : std::string_view();
}

int LevelColour(Level level) {
  const LevelInfo* info = find(level);
  return info ? info->colour : 0;
}

int LevelSetFromName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& n : kNames) {
    if (n.name == upper) return n.set;
  }
  // All bits are set in -1, so a caller must test for it before using the result as a set.
  return -1;
}

bool LevelPasses(Level level, int level_set) {
  switch (level) {
    case Level::Print:
    case Level::Panic:
    case Level::Fatal: return true;
    // The warning set is 896 = 128 + 256 + 512: Info (32) shares no bit and is dropped, Error
    // (256) passes. Print is 0 and would fail this test against any set, hence its own case.
    default: return (level_set & static_cast<int>(level)) != 0;
  }
}

bool LevelHasListing(Level level) {
  return level == Level::Error || level == Level::Critical || level == Level::Panic || level == Level::Fatal;
}

}  // namespace vesk::log
