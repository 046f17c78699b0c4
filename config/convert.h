// Conversions of configuration values to the types of settings. Scalars convert freely (a number to
// its text, a text holding a number to that number); a value that cannot stand for the type, such as a
// list where a whole number is expected, is refused with a reason.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// How a refusal names a value's kind: "a list", "a map", "a text", "a number", "a boolean", "an empty value".
std::string_view KindName(const json::Value& v);
// Text: a number's literal, "true"/"false", "" for null. Lists and maps are refused.
errors::ErrorPtr ToText(const json::Value& v, std::string& out);
// A whole number from a number or a text holding one (a fraction is cut off); a boolean is 1 or 0, null
// is 0. Other text, lists, maps and numbers beyond 64 bits are refused.
errors::ErrorPtr ToWholeNumber(const json::Value& v, std::int64_t& out);
// The boolean form (json::ToBool); lists and maps are refused.
errors::ErrorPtr ToBoolean(const json::Value& v, bool& out);
// The duration form in nanoseconds (json::ToDurationNs; invalid text is 0); lists and maps are refused.
errors::ErrorPtr ToDuration(const json::Value& v, std::int64_t& out);
// The size form in bytes (json::ToSize; -1 for an unknown unit); lists and maps are refused.
errors::ErrorPtr ToSizeValue(const json::Value& v, std::int64_t& out);
// A list of texts: each item of a list; a single scalar is a list of one; null or "" is empty.
errors::ErrorPtr ToTextList(const json::Value& v, std::vector<std::string>& out);
// A map of texts: each member of a map as text; null is empty. Other values are refused.
errors::ErrorPtr ToTextMap(const json::Value& v, std::map<std::string, std::string>& out);

}  // namespace vesk::config
