/*
 * Returns the version text that the build supplies as VESK_VERSION.
 */
#include "cli/version.h"

#ifndef VESK_VERSION
#error "VESK_VERSION is set by cli/CMakeLists.txt"
#endif

namespace vesk::cli {

std::string_view Version() { return VESK_VERSION; }

}  // namespace vesk::cli
