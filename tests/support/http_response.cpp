/*
 * Parses the raw bytes of an HTTP answer and finds where the first whole one ends. ParseResponse
 * cuts the bytes at the first empty line, reads the status line and headers from the front part,
 * then trims the body through its own Header lookup. AnswerSize gives it the header block alone to
 * learn the Content-Length and compares that with the bytes at hand.
 */
#include "support/http_response.h"

#include <sstream>

#include "text/ascii.h"

namespace vesk::testing {

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::EqualsIgnoringCase(k, name)) return v;
  }
  return std::nullopt;
}

HttpResponse ParseResponse(const std::string& raw) {
  HttpResponse r;
  r.raw = raw;
  auto end = raw.find("\r\n\r\n");
  r.head = end == std::string::npos ? raw : raw.substr(0, end + 4);
  r.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
  // Without an empty line `end` is npos, so substr takes all the bytes and an unfinished head is
  // still parsed.
  std::istringstream in(raw.substr(0, end));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11 and the reason starts at 13; a shorter
  // line leaves status 0.
  if (line.size() >= 12) {
    r.status = std::stoi(line.substr(9, 3));
    r.reason = line.size() > 13 ? line.substr(13) : "";
  }
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    r.headers.emplace_back(line.substr(0, colon), v);
  }
  if (auto cl = r.Header("Content-Length")) {
    std::size_t n = std::stoul(*cl);
    // This can shorten but not pad: a body that is still short stays as it arrived.
    if (r.body.size() > n) r.body.resize(n);
  }
  return r;
}

std::size_t AnswerSize(std::string_view bytes) {
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::string_view::npos;
  HttpResponse head = ParseResponse(std::string(bytes.substr(0, end + 4)));
  std::size_t body = 0;
  if (auto cl = head.Header("Content-Length")) body = std::stoul(*cl);
  // A 50-byte header block with Content-Length 5 gives npos for 54 bytes and 55 for 60; without
  // that header the answer ends at 50.
  return bytes.size() < end + 4 + body ? std::string_view::npos : end + 4 + body;
}

}  // namespace vesk::testing
