// Reads JSON text into the value tree, numbers kept as their literal text. The reader runs iteratively,
// so nesting is bounded only by `max_depth`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vesk::json {

struct ReadOptions {
  std::size_t max_depth = 512;
  bool validate_encoding = false;  // refuse invalid UTF-8 in strings
};

struct ReadResult {
  bool ok = false;
  bool too_deep = false;     // nesting went past max_depth
  std::string error;         // the reader's reason when !ok and !too_deep
  std::size_t offset = 0;    // where reading stopped
  std::size_t consumed = 0;  // bytes the reader took (it stops at a NUL byte)
  Value value;
};

ReadResult ReadJsonText(std::string_view text, const ReadOptions& options = {});

}  // namespace vesk::json
