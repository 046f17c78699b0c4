// The parameter string grammar shared by query strings, form bodies and unrecognised bodies:
//
//   name=value&list[]=1&list[]=2&map[key][sub]=v&rows[][id]=1
//
// Names are URL-decoded and split into a head and bracketed parts; plain names are last-wins, a[]
// appends to a list, a[b][c] nests maps and a[][b] builds a list of maps.
#pragma once

#include <string_view>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::http {

// The deepest path (head plus bracketed parts) a name may have; request data nested deeper than this
// is refused by every reader, so that no request can exhaust the stack of a later recursive walk.
inline constexpr std::size_t kMaxParamDepth = 512;

// Parses `s` into `out` (cleared first). On failure `out` is left empty and the error's text says why:
// a part that cannot be URL-decoded, a name that holds a value of the wrong kind, or a path deeper than
// kMaxParamDepth.
errors::ErrorPtr ParseParams(std::string_view s, json::Object& out);

}  // namespace vesk::http
