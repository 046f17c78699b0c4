// An error's text for assertions and failure messages, with a marker for no error at all.
#pragma once

#include <string>

#include "errors/error.h"

namespace vesk::testing {

inline std::string ErrText(const errors::ErrorPtr& e) { return e ? e->text() : std::string("(no error)"); }

}  // namespace vesk::testing
