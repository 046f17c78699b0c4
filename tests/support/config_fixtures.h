// The sample configuration files of fixtures/config: one tree written in each of the seven formats.
#pragma once

#include <string>

#include "support/lines.h"

namespace vesk::testing {

inline std::string FixturePath(const std::string& name) {
  return std::string(VESK_TESTS_DIR) + "/fixtures/config/" + name;
}

inline std::string ReadFixture(const std::string& name) { return ReadFile(FixturePath(name)); }

}  // namespace vesk::testing
