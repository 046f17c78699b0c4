#include "http/server/log_record.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/ascii.h"

namespace vesk::http {
namespace {

struct LoggedHeader {
  std::string_view name;
  std::string_view log::RequestLogView::*field;
};

using R = log::RequestLogView;
constexpr std::array<LoggedHeader, 10> kLoggedHeaders{{
    {"Host", &R::host},
    {"Referer", &R::referer},
    {"User-Agent", &R::user_agent},
    {"X-Forwarded-Proto", &R::x_forwarded_proto},
    {"X-Forwarded-For", &R::x_forwarded_for},
    {"Proxy-Client-IP", &R::proxy_client_ip},
    {"WL-Proxy-Client-IP", &R::wl_proxy_client_ip},
    {"HTTP_CLIENT_IP", &R::http_client_ip},
    {"HTTP_X_FORWARDED_FOR", &R::http_x_forwarded_for},
    {"X-Real-IP", &R::x_real_ip},
}};

// A logged name compared eight (or four) bytes at a time, ASCII case ignored: a request's byte may
// differ from the name's lower-case byte only in bit 0x20, and only where the name has a letter.
struct NameKey {
  static constexpr std::size_t kMax = 24;
  char lower[kMax] = {};
  char letter_bits[kMax] = {};
  std::size_t size = 0;

  constexpr explicit NameKey(std::string_view name) : size(name.size()) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const bool letter = (name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z');
      lower[i] = text::LowerAscii(name[i]);
      letter_bits[i] = letter ? 0x20 : 0;
    }
  }

  // `s` has this key's size, at least four bytes.
  bool Matches(std::string_view s) const {
    const std::size_t step = size >= 8 ? 8 : 4;
    for (std::size_t i = 0;; i += step) {
      if (i + step > size) i = size - step;  // the last chunk overlaps the one before
      if (!chunk_matches(s.data() + i, i, step)) return false;
      if (i + step == size) return true;
    }
  }

 private:
  bool chunk_matches(const char* p, std::size_t at, std::size_t n) const {
    if (n == 8) {
      return (load<std::uint64_t>(p) | load<std::uint64_t>(letter_bits + at)) == load<std::uint64_t>(lower + at);
    }
    return (load<std::uint32_t>(p) | load<std::uint32_t>(letter_bits + at)) == load<std::uint32_t>(lower + at);
  }
  template <class W>
  static W load(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
};

constexpr std::array<NameKey, kLoggedHeaders.size()> make_keys() {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<NameKey, kLoggedHeaders.size()>{NameKey(kLoggedHeaders[I].name)...};
  }
  (std::make_index_sequence<kLoggedHeaders.size()>());
}
constexpr std::array<NameKey, kLoggedHeaders.size()> kKeys = make_keys();

// The logged names of each length (at most two share one): a line is compared with those only.
constexpr std::size_t kMaxNameSize = 20;
constexpr std::size_t kNone = kLoggedHeaders.size();
constexpr auto kByLength = [] {
  std::array<std::array<std::size_t, 2>, kMaxNameSize + 1> by{};
  for (auto& slot : by) slot = {kNone, kNone};
  for (std::size_t i = 0; i < kLoggedHeaders.size(); ++i) {
    auto& slot = by[kLoggedHeaders[i].name.size()];
    slot[slot[0] == kNone ? 0 : 1] = i;
  }
  return by;
}();
static_assert([] {
  for (const LoggedHeader& h : kLoggedHeaders) {
    if (h.name.size() < 4 || h.name.size() > kMaxNameSize) return false;
  }
  return true;
}());

// One walk over the head's lines instead of a search per logged field: requests carry few lines and
// the record names ten fields, most of them absent. Each line is compared only with the logged names
// of its length.
void take_headers(const Request::Header& head, R& rec) {
  std::array<bool, kLoggedHeaders.size()> taken{};
  std::size_t left = kLoggedHeaders.size();
  for (const auto& line : head) {
    const std::string_view name = line.name_string();
    if (name.size() > kMaxNameSize) continue;
    for (std::size_t i : kByLength[name.size()]) {
      if (i == kNone) break;
      if (taken[i] || !kKeys[i].Matches(name)) continue;
      rec.*kLoggedHeaders[i].field = line.value();
      taken[i] = true;
      --left;
      break;
    }
    if (left == 0) return;
  }
}

}  // namespace

log::RequestLogView LogViewOf(const Request& r) {
  R rec;
  rec.status = r.status();
  rec.method = r.method();
  rec.tls = r.connection().tls;
  rec.uri = r.target();
  rec.protocol = r.header().version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  rec.start = r.start_time();
  rec.end = std::chrono::steady_clock::now();
  rec.peer_host = r.connection().peer_address;  // already without port and brackets
  take_headers(r.header(), rec);
  rec.error = r.error().get();
  return rec;
}

}  // namespace vesk::http
