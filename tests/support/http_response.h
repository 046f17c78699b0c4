// HTTP answers as raw bytes from a socket give them: parsing one, and finding where one ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::testing {

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string head;  // the status line and header lines, with the empty line that ends them
  std::string raw;   // every byte it was parsed from
  // The first value of a header (case-insensitive), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

// Parses an answer; the body is cut to its Content-Length when more follows.
HttpResponse ParseResponse(const std::string& raw);

// The size of the first whole answer in `bytes` (header block and Content-Length body), or npos while it
// is incomplete.
std::size_t AnswerSize(std::string_view bytes);

}  // namespace vesk::testing
