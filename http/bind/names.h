// Which request data fills which record field: the names a field answers to, and the matching of
// those names against the request data map (exact first, then loose).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace vesk::http {

// Only fields whose names start with an upper-case ASCII letter take part in binding and validation.
bool TakesPartInBinding(std::string_view field_name);

// The field's parameter name: the first non-empty tag of `vesk`, `param`, `c`, `p`, `json`, up to its
// first comma, spaces trimmed; the field name when that leaves nothing.
std::string_view ParamName(std::string_view field_name, const json::FieldTags& tags);

// The field's alternative name for validation: `param`, else `p`, cut the same way; may be empty.
std::string_view AliasName(const json::FieldTags& tags);

// The field's validation tag: `valid`, else `v`.
std::string_view ValidationTag(const json::FieldTags& tags);

// For each name in `names`, the value of `data` that fills it, or nullptr. A name present in `data`
// exactly takes that entry. The rest take the first entry, in key order, that matches by loose key
// matching and that no other name has taken; each entry fills at most one name that way.
std::vector<const json::Value*> MatchNames(const json::Object& data, std::span<const std::string_view> names);

}  // namespace vesk::http
