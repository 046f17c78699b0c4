#include "http/response/response_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <chrono>
#include <ctime>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "text/short_copy.h"
#include "platform/time.h"

namespace vesk::http {

namespace {

// The current second's date line value, formatted once per second per thread.
const std::string& CurrentHttpDate() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t cached_second = 0;
  thread_local std::string cached;
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != cached_second) {
    std::tm tm = platform::UtcCalendar(now);
    cached = fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                         tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_second = now;
  }
  return cached;
}

// Every answer is a literal, so the serialiser can use it without a copy.
std::string_view DetectedContentType(std::string_view body) {
  std::string_view b = body.substr(0, 512);
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) ++i;
  std::string_view rest = b.substr(i);
  auto starts_ci = [&](std::string_view p) {
    if (rest.size() < p.size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      char c = rest[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != p[k]) return false;
    }
    return true;
  };
  // Every tag starts with '<'; most bodies do not.
  if (!rest.empty() && rest.front() == '<') {
    for (std::string_view tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
                                 "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"}) {
      if (starts_ci(tag) &&
          (rest.size() == tag.size() || rest[tag.size()] == ' ' || rest[tag.size()] == '>' || tag == "<!--")) {
        return "text/html; charset=utf-8";
      }
    }
    if (starts_ci("<?XML")) return "text/xml; charset=utf-8";
  }
  // The signatures below start with one of these bytes; most bodies do not.
  switch (rest.empty() ? '\0' : rest.front()) {
    case '%':
      if (rest.starts_with("%PDF-")) return "application/pdf";
      break;
    case '\x89':
      if (rest.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
      break;
    case '\xFF':
      if (rest.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
      break;
    case 'G':
      if (rest.starts_with("GIF87a") || rest.starts_with("GIF89a")) return "image/gif";
      break;
    default: break;
  }
  // Text as a rule: no byte below 0x20, told a word at a time.
  if (!text::HasControlByte(b.data(), b.size())) return "text/plain; charset=utf-8";
  for (unsigned char c : b) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

// Copies `text` to `p` and returns the end.
char* put(char* p, std::string_view text) { return text::CopyShort(p, text.data(), text.size()); }

// Header values never carry line breaks onto the wire.
char* put_header_value(char* p, std::string_view v) {
  char* end = put(p, v);
  if (text::HasLineBreak(v.data(), v.size())) {
    std::replace_if(
        p, end, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  }
  return end;
}

}  // namespace

std::string HttpDate() { return CurrentHttpDate(); }

std::string DetectContentType(std::string_view body) { return std::string(DetectedContentType(body)); }

namespace {
// The headers the serialiser writes itself, whatever was set: names are canonical, so exact bytes tell.
bool written_by_server(std::string_view name) {
  switch (name.size()) {
    case 4: return name == "Date";
    case 10: return name == "Connection";
    case 14: return name == "Content-Length";
    default: return false;
  }
}

// Byte order of header names, with the first bytes (which mostly differ) compared in place.
bool name_before(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a.front() != b.front())
    return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
  return a < b;
}
}  // namespace

std::string SerializeResponse(int status, const ResponseHeaders& headers, const std::string& body,
                              const ResponseOptions& opts) {
  std::string out;
  SerializeResponseInto(out, status, headers, body, opts);
  return out;
}

void SerializeResponseInto(std::string& out, int status, const ResponseHeaders& headers, std::string_view body,
                           const ResponseOptions& opts) {
  struct Line {
    std::string_view name, value;
  };
  bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  bool with_body = !opts.head && !bodiless;
  std::string_view reason = ReasonPhrase(status);
  if (reason.empty()) reason = "status code";
  // The status line's code: three digits as a rule, other numbers as they print.
  char code_digits[16];
  std::string_view code;
  if (status >= 100 && status <= 999) {
    code_digits[0] = char('0' + status / 100);
    code_digits[1] = char('0' + status / 10 % 10);
    code_digits[2] = char('0' + status % 10);
    code = std::string_view(code_digits, 3);
  } else {
    auto end = fmt::format_to_n(code_digits, sizeof code_digits, "{:03}", status).out;
    code = std::string_view(code_digits, static_cast<std::size_t>(end - code_digits));
  }
  // Each line is "\r\n" (ending the one before), name, ": ", value; the head ends with "\r\n\r\n".
  std::size_t size = 9 + code.size() + 1 + reason.size() + 4 + (with_body ? body.size() : 0);

  // The handler's lines sorted by name, equal names in the order they were set: a stable insertion sort,
  // as there are few. Answers carry a handful of headers: room for them on the stack, more go to the heap.
  boost::container::small_vector<Line, 12> set;
  bool typed = false;
  for (const ResponseHeaders::Item& item : headers.items()) {
    std::string_view k = item.name.view();
    if (written_by_server(k)) continue;
    typed = typed || k == "Content-Type";
    Line line{k, item.value.view()};
    size += 2 + k.size() + 2 + line.value.size();
    std::size_t j = set.size();
    set.emplace_back();
    for (; j > 0 && name_before(k, set[j - 1].name); --j) set[j] = set[j - 1];
    set[j] = line;
  }
  // The server's own lines, already in name order; none shares a name with a line of `set`.
  std::array<Line, 4> own;
  std::size_t owned = 0;
  if (opts.close) own[owned++] = Line{"Connection", "close"};
  else if (opts.keep_alive_10) own[owned++] = Line{"Connection", "keep-alive"};
  char length_digits[24];
  if (!bodiless) {
    auto length_end = std::to_chars(length_digits, length_digits + sizeof length_digits, body.size()).ptr;
    own[owned++] = Line{"Content-Length", std::string_view(length_digits, length_end - length_digits)};
  }
  if (!bodiless && !body.empty() && !typed) own[owned++] = Line{"Content-Type", DetectedContentType(body)};
  own[owned++] = Line{"Date", CurrentHttpDate()};
  for (std::size_t i = 0; i < owned; ++i) size += 2 + own[i].name.size() + 2 + own[i].value.size();

  out.resize(size);
  char* p = out.data();
  p = put(p, "HTTP/1.1 ");
  p = put(p, code);
  *p++ = ' ';
  p = put(p, reason);
  auto put_own = [&p](const Line& line) {
    p = put(p, "\r\n");
    p = put(p, line.name);
    p = put(p, ": ");
    p = put(p, line.value);
  };
  // The two sorted runs merged: each of the server's own lines goes before the first handler's line whose
  // name sorts after its own.
  std::size_t next_own = 0;
  for (const Line& line : set) {
    for (; next_own < owned && name_before(own[next_own].name, line.name); ++next_own) put_own(own[next_own]);
    p = put(p, "\r\n");
    p = put(p, line.name);
    p = put(p, ": ");
    p = put_header_value(p, line.value);
  }
  for (; next_own < owned; ++next_own) put_own(own[next_own]);
  p = put(p, "\r\n\r\n");
  if (with_body) put(p, body);
}

}  // namespace vesk::http
