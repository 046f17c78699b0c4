// Finding the helper programs some tests run (node, chromium, openssl, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::testing {

// The first executable file called `name` in the directories of PATH, or nullopt.
std::optional<std::string> FindOnPath(std::string_view name);

}  // namespace vesk::testing
