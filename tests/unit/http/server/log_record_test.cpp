// The request-log fields taken from a request's head: each logged header found whatever the letter
// case of its name, its first line only, and no other name taken for it, also one of the same length or
// one that differs only where a letter would differ in case.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.h"
#include "http/routing/router.h"
#include "http/server/log_record.h"

namespace vesk::http {
namespace {

// A request with the given header lines, and its log view.
class LoggedRequest {
 public:
  explicit LoggedRequest(const std::vector<std::pair<std::string, std::string>>& lines) {
    net::RequestHead head;
    head.method(boost::beast::http::verb::get);
    head.target("/x?y=1");
    head.version(11);
    for (const auto& [name, value] : lines) head.insert(name, value);
    request_ = std::make_unique<Request>(settings_, router_, std::move(head), std::string(), std::nullopt,
                                         ConnectionInfo{.peer_address = "10.0.0.1"}, std::chrono::steady_clock::now());
  }
  log::RequestLogView view() const { return LogViewOf(*request_); }

 private:
  ServerSettings settings_;
  Router router_{settings_};
  std::unique_ptr<Request> request_;
};

// The ten header fields of a view, in the record's order.
std::vector<std::string_view> header_fields(const log::RequestLogView& v) {
  return {v.host,
          v.referer,
          v.user_agent,
          v.x_forwarded_proto,
          v.x_forwarded_for,
          v.proxy_client_ip,
          v.wl_proxy_client_ip,
          v.http_client_ip,
          v.http_x_forwarded_for,
          v.x_real_ip};
}

TEST(LogViewOf, TakesEachLoggedHeaderInAnyCaseFirstLineOnly) {
  const LoggedRequest r({{"content-length", "0"},  // the length of HTTP_CLIENT_IP
                         {"hOST", "h:1"},
                         {"REFERER", "r1"},
                         {"Referer", "r2"},
                         {"user-AGENT", "ua"},
                         {"x-forwarded-PROTO", "https"},
                         {"Proxy-client-IP", "p"},  // the length of X-Forwarded-For
                         {"x-FORWARDED-for", "f"},
                         {"wl-proxy-client-ip", "wl"},
                         {"http_client_ip", "c"},
                         {"Http_X_Forwarded_For", "xf"},
                         {"X-REAL-IP", "ri"}});
  const log::RequestLogView v = r.view();
  EXPECT_EQ(header_fields(v),
            (std::vector<std::string_view>{"h:1", "r1", "ua", "https", "f", "p", "wl", "c", "xf", "ri"}));
  EXPECT_EQ(v.uri, "/x?y=1");
  EXPECT_EQ(v.peer_host, "10.0.0.1");
  EXPECT_EQ(v.protocol, "HTTP/1.1");
}

TEST(LogViewOf, NamesThatDifferOutsideLetterCaseAreNotTaken) {
  // Each differs from a logged name in one byte by bit 0x20 only, where that name has no letter, or
  // in a letter beyond case; and a name longer than any logged one.
  const LoggedRequest r({{"Hosu", "1"},
                         {"X\rForwarded-For", "2"},
                         {"HTTP\x7f"
                          "CLIENT_IP",
                          "3"},
                         {"X-Real-IP\x20", "4"},
                         {"User-Agent-Of-The-Client-Here", "5"},
                         {"Refere", "6"}});
  EXPECT_EQ(header_fields(r.view()), std::vector<std::string_view>(10, ""));
}

}  // namespace
}  // namespace vesk::http
