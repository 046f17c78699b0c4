/*
 * Turns a status, a header list and a body into the text of one HTTP/1.1 answer. SerializeResponse
 * gathers the handler's headers and the ones it produces itself into one list of views, sorts it
 * by name and appends the lines and body to a single string. It calls DetectContentType only for a
 * non-empty body without a Content-Type, and HttpDate for each answer. The only state kept between
 * calls is HttpDate's per-thread cache.
 */
#include "http/response_writer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace vesk::http {

std::string HttpDate() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Each thread has its own second and text, so no lock is needed; the text is rebuilt only when
  // the clock's second differs.
  thread_local std::time_t cached_second = 0;
  thread_local std::string cached;
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != cached_second) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    cached = fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[tm.tm_wday], tm.tm_mday,
                         months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_second = now;
  }
  return cached;
}

std::string DetectContentType(std::string_view body) {
  std::string_view b = body.substr(0, 512);
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  std::string_view rest = b.substr(i);
  // Only the body's bytes are upper-cased, so the patterns passed in must already be upper case.
  auto starts_ci = [&](std::string_view p) {
    if (rest.size() < p.size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      char c = rest[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != p[k]) return false;
    }
    return true;
  };
  for (std::string_view tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                               "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
    // A tag must end the sample or be followed by a space or '>', so "<a>" counts as HTML but
    // "<abbr>" does not match "<A". The size test comes first, which keeps the index in range.
    if (starts_ci(tag) && (rest.size() == tag.size() || rest[tag.size()] == ' ' || rest[tag.size()] == '>' ||
                           tag == "<!--")) {
      return "text/html; charset=utf-8";
    }
  }
  if (starts_ci("<?XML")) return "text/xml; charset=utf-8";
  if (rest.rfind("%PDF-", 0) == 0) return "application/pdf";
  if (rest.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "image/png";
  if (rest.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  if (rest.rfind("GIF87a", 0) == 0 || rest.rfind("GIF89a", 0) == 0) return "image/gif";
  // Unsigned matters here: bytes from 0x80 up, as in UTF-8 text, would be negative as signed chars
  // and look like control bytes.
  for (unsigned char c : b) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

std::string SerializeResponse(int status, const ResponseHeaders& headers, const std::string& body,
                              const ResponseOptions& opts) {
  bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  // The views borrow from `headers` and from the local strings below, which must stay alive and
  // unchanged until the lines are written.
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  lines.reserve(headers.items().size() + 4);
  for (const auto& [k, v] : headers.items()) {
    if (k == "Content-Length" || k == "Connection" || k == "Date") continue;
    lines.emplace_back(k, v);
  }
  std::string content_type;
  if (!bodiless && !body.empty() && !headers.Get("Content-Type")) {
    content_type = DetectContentType(body);
    lines.emplace_back("Content-Type", content_type);
  }
  std::string date = HttpDate();
  lines.emplace_back("Date", date);
  std::string length = std::to_string(body.size());
  // The length is sent for a HEAD answer too, although its body is left out at the end.
  if (!bodiless) lines.emplace_back("Content-Length", length);
  if (opts.close) lines.emplace_back("Connection", "close");
  else if (opts.keep_alive_10) lines.emplace_back("Connection", "keep-alive");
  // Stable, so repeated headers of one name keep the order in which they were listed.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out;
  out.reserve(128 + body.size() + lines.size() * 32);
  std::string_view reason = ReasonPhrase(status);
  out += fmt::format("HTTP/1.1 {:03} {}\r\n", status, reason.empty() ? std::string_view("status code") : reason);
  for (const auto& [k, v] : lines) {
    out += k;
    out += ": ";
    // Header values never carry line breaks onto the wire.
    for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += "\r\n";
  }
  out += "\r\n";
  if (!opts.head && !bodiless) out += body;
  return out;
}

}  // namespace vesk::http
