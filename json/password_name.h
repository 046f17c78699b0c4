// Which parameter names carry a password, and what every text shows instead of such a value.
#pragma once

#include <string_view>

namespace vesk::json {

// What replaces a password value wherever a text would quote it: logged request URIs, error texts and
// validation messages, in answers and logs alike.
inline constexpr std::string_view kPasswordMask = "******";

// Whether a decoded parameter name fills the password field: the name, or the head of a path (a[] or
// a[b]) before its first "[", matches `password` loosely, the way the binder matches names.
bool NamesPassword(std::string_view name);

}  // namespace vesk::json
