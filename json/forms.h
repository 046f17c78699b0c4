// Value forms shared by configuration and logger settings: booleans, durations, sizes, loose key matching.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vesk::json {

// "", "0", "no", "off", "false" (any case) are false; other texts true; numbers: zero is false.
bool ToBool(const Value& v);
bool TextToBool(std::string_view s);

// A bare number counts nanoseconds; otherwise number-and-unit pairs (ns, us, µs, ms, s, m, h) with an
// optional leading whole number of days ("1d12h"). Invalid text gives 0.
std::int64_t ParseDurationNs(std::string_view s);
std::int64_t ToDurationNs(const Value& v);

// A number (digits with at most one '.') with an optional unit (b, k/kb/ki/kib/kilobyte, m..., g..., t...,
// p..., e...), any case, blanks allowed around and between. Whole bytes, the fraction cut off after
// scaling. Unknown units, or no number, give -1; an empty text gives 0; results beyond 64 bits (the z...,
// y... and bb... units among them) are negative.
std::int64_t ParseSize(std::string_view s);
std::int64_t ToSize(const Value& v);

// Both names with every ASCII character other than a letter or digit removed, compared ignoring case.
bool LooseKeyEqual(std::string_view a, std::string_view b);
std::string LooseKey(std::string_view s);

// Looks a key up in a map: exact first, else by loose matching. nullptr when none matches.
const Value* FindLoose(const Object& m, std::string_view key, std::string* matched_key = nullptr);

// The same with the key's LooseKey made beforehand (by a caller that looks the same name up often).
const Value* FindLoose(const Object& m, std::string_view key, std::string_view loose_key);

// Whether LooseKeyEqual(key, name) for the name whose LooseKey is `loose_name`.
bool LooseKeyMatches(std::string_view key, std::string_view loose_name);

using Entry = Object::value_type;

// When the names of MatchKeys take their exact keys.
enum class ExactKeys {
  // Every name takes its exact key before any name matches loosely, so no name takes another's exact key.
  BeforeLoose,
  // Name by name: each takes its exact key (even one an earlier name took loosely), else a loose match.
  InTurn,
};

// For each of `names`, the entry of `m` it takes, or nullptr: the entry of its exact key, else the first
// entry in key order that matches it loosely and that no name has taken yet. An exact key may serve
// several names; an entry serves one name at most by loose matching.
std::vector<const Entry*> MatchKeys(const Object& m, std::span<const std::string_view> names, ExactKeys exact);
// The same into `found`, which has one slot per name (storage the caller keeps, e.g. on its stack).
void MatchKeys(const Object& m, std::span<const std::string_view> names, ExactKeys exact,
               std::span<const Entry*> found);
// The same with each name's LooseKey made beforehand: `loose_names[i]` is LooseKey(names[i]).
void MatchKeys(const Object& m, std::span<const std::string_view> names, std::span<const std::string> loose_names,
               ExactKeys exact, std::span<const Entry*> found);

}  // namespace vesk::json
