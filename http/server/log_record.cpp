#include "http/server/log_record.h"

#include <array>
#include <chrono>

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

// One walk over the head's lines instead of a search per logged field: requests carry few lines and
// the record names ten fields, most of them absent.
void take_headers(const Request::Header& head, R& rec) {
  std::array<bool, kLoggedHeaders.size()> taken{};
  std::size_t left = kLoggedHeaders.size();
  for (const auto& line : head) {
    const std::string_view name = line.name_string();
    for (std::size_t i = 0; i < kLoggedHeaders.size(); ++i) {
      if (taken[i] || name.size() != kLoggedHeaders[i].name.size() ||
          !text::EqualsIgnoringCase(name, kLoggedHeaders[i].name)) {
        continue;
      }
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
