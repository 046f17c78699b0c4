// Finding the helper programs some tests run (node, chromium, openssl, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::testing {

// The first executable file called `name` in the directories of PATH, or nullopt.
std::optional<std::string> FindOnPath(std::string_view name);

// Debian's python3, which has the packages scripts/install-deps.sh installs; the python3 on PATH may be
// another interpreter.
std::string DebianPython();

}  // namespace vesk::testing
