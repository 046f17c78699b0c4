// The program's version, as the build names it (the project's VERSION in CMake).
#pragma once

#include <string_view>

namespace vesk::cli {

// "MAJOR.MINOR.PATCH".
std::string_view Version();

}  // namespace vesk::cli
