// The upgrade through the real HTTP layer: each refusal is the whole answer (status, exactly its own
// headers, the reason phrase and a line feed, nothing the HTTP layer adds), accepted variants get the
// 101, and requests that miss the route never reach the upgrade.
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "support/chat_server.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

// The 24 characters, two of them padding, stand for 16 bytes, the length the handshake demands.
const std::string kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";

// Builds the request text with Host always first and the caller's lines after it, unchanged and in
// order. Nothing else is added, so a case leaves a header out simply by not listing it. The last
// CRLF is the empty line that ends the head.
std::string Request(std::uint16_t port, const std::vector<std::string>& lines,
                    const std::string& start = "GET /websocket/Websocket HTTP/1.1") {
  std::string r = start + "\r\nHost: " + WsClient::Host(port) + "\r\n";
  for (const auto& l : lines) r += l + "\r\n";
  return r + "\r\n";
}

// One refused handshake. The status picks the expected phrase, with anything but 400 read as
// "Forbidden", so a case with a third status needs a change in the test body too. The reason is
// looked for in the server's log, not in the answer.
struct RefusalCase {
  std::string name;
  std::vector<std::string> lines;  // besides Host
  int status;
  std::string reason;  // the upgrade's error
};

class Refusal : public ChatServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, IsTheWholeAnswer) {
  const RefusalCase& c = GetParam();
  WsClient client(port_);
  client.Send(Request(port_, c.lines));
  std::string raw;
  // No case asks for the connection to be closed, and one even sends keep-alive, so the server has
  // to end it by itself after the refusal.
  ASSERT_TRUE(client.ReadUntilClosed(&raw));

  testing::HttpResponse r = testing::ParseResponse(raw);
  const std::string phrase = c.status == 400 ? "Bad Request" : "Forbidden";
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 " + std::to_string(c.status) + " " + phrase);
  // The names are sorted because their order on the wire does not matter. Comparing the whole list
  // then catches an added, missing or repeated header, and also a change in the spelling of a
  // name.
  std::vector<std::string> names;
  for (const auto& [k, v] : r.headers) names.push_back(k);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Date", "Sec-Websocket-Version",
                                             "X-Content-Type-Options"}))
      << raw;
  EXPECT_EQ(r.Header("Sec-Websocket-Version"), "13");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  // A missing Date becomes an empty string, which fails the match instead of throwing. Only the
  // shape is checked, not whether the date is real or current.
  EXPECT_TRUE(std::regex_match(r.Header("Date").value_or(""),
                               std::regex(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT)")));
  // The phrase plus its line feed: 12 for "Bad Request", 10 for "Forbidden".
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(phrase.size() + 1));
  // The body is the last thing on the connection: no envelope, no second answer.
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + phrase + "\n")) << raw;
  EXPECT_TRUE(WaitForLine("WebSocket upgrade failed: " + c.reason)) << Stderr();
}

const std::string kNoUpgradeToken =
    "websocket: the client is not using the websocket protocol: 'upgrade' token not found in 'Connection' header";
const std::string kNoWebsocketToken =
    "websocket: the client is not using the websocket protocol: 'websocket' token not found in 'Upgrade' header";
// The message names the version the server wants, not the one the client sent, so the case that
// sends 8 still expects 13 here.
const std::string kBadVersion = "websocket: unsupported version: 13 not found in 'Sec-Websocket-Version' header";
const std::string kBadOrigin = "websocket: request origin not allowed by the same-origin check";
// Shared by a missing key, a wrong length and a wrong alphabet. The 15-byte key has 20 characters,
// but the 17-byte one has 24, just like a valid key, so counting characters is not enough: the
// decoded length has to be checked.
const std::string kBadKey =
    "websocket: not a websocket handshake: 'Sec-WebSocket-Key' header must be Base64 encoded value of 16-byte in "
    "length";

// Some cases break several rules at once and so pin the order of the checks. PlainBrowserGet also
// lacks Upgrade, version and key, yet must report the Connection token; UpgradeToAnotherProtocol
// has no version either, yet must report the Upgrade token. The origin cases are otherwise valid,
// so only the origin can refuse them; the first differs from the server's own origin in the port
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"PlainBrowserGet", {"Accept: text/html", "Connection: keep-alive"}, 400, kNoUpgradeToken},
        RefusalCase{
            "NoUpgradeHeader", {"Connection: Upgrade", "Sec-WebSocket-Version: 13", kKey}, 400, kNoWebsocketToken},
        RefusalCase{"UpgradeToAnotherProtocol", {"Connection: Upgrade", "Upgrade: h2c", kKey}, 400, kNoWebsocketToken},
        RefusalCase{"Version8",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 8", kKey},
                    400,
                    kBadVersion},
        RefusalCase{"OriginOnAnotherPort",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13", kKey,
                     "Origin: http://127.0.0.1:1"},
                    403,
                    kBadOrigin},
        RefusalCase{"OriginNull",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13", kKey, "Origin: null"},
                    403,
                    kBadOrigin},
        RefusalCase{
            "KeyMissing", {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13"}, 400, kBadKey},
        RefusalCase{"KeyOf15Bytes",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                     "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA"},
                    400,
                    kBadKey},
        RefusalCase{"KeyOf17Bytes",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                     "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAA="},
                    400,
                    kBadKey},
        RefusalCase{"KeyNotBase64",
                    {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                     "Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!=="},
                    400,
                    kBadKey}),
    [](const auto& param_info) { return param_info.param.name; });

class Accepted : public ChatServerTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Accepted, Gets101) {
  WsClient client(port_);
  std::vector<std::string> lines = GetParam();
  for (std::string& l : lines) {
    // The server's port is not known when the parameter list is written, so the list holds a
    // marker that is replaced here with the real origin.
    if (l == "Origin: SAME") l = "Origin: http://" + WsClient::Host(port_);
  }
  client.Send(Request(port_, lines));
  // A 101 has no body; whatever follows its head already belongs to the WebSocket connection.
  auto a = client.ReadResponse(/*with_body=*/false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 101) << a->head;
}

// What must be tolerated: the upgrade token inside a comma-separated list, a different letter case
// in the protocol name, and an Origin equal to the server's own. With no name generator given, the
// tests are numbered.
INSTANTIATE_TEST_SUITE_P(
    Variants, Accepted,
    ::testing::Values(std::vector<std::string>{"Connection: keep-alive, Upgrade", "Upgrade: websocket",
                                               "Sec-WebSocket-Version: 13", kKey},
                      std::vector<std::string>{"Connection: Upgrade", "Upgrade: WebSocket", "Sec-WebSocket-Version: 13",
                                               kKey},
                      std::vector<std::string>{"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                               kKey, "Origin: SAME"}));

struct MissCase {
  std::string name;
  std::string start;
};

class MissesTheRoute : public ChatServerTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(MissesTheRoute, Gets404AndNoUpgrade) {
  WsClient client(port_);
  // These headers make up a valid handshake, so the request line alone can be the cause of the
  // 404.
  client.Send(Request(port_, {"Connection: Upgrade", "Upgrade: websocket", "Sec-WebSocket-Version: 13", kKey},
                      GetParam().start));
  auto a = client.ReadResponse();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 404) << a->head;
  // Unlike a refusal by the upgrade, this body has no line feed at its end.
  EXPECT_EQ(a->body, "Not Found");
  EXPECT_EQ(Stderr().find("WebSocket upgrade failed"), std::string::npos) << Stderr();
}

// The path is matched with regard to letter case, and the right path with the wrong method is also
// answered with 404, not 405.
INSTANTIATE_TEST_SUITE_P(Table, MissesTheRoute,
                         ::testing::Values(MissCase{"LowerCasePath", "GET /websocket/websocket HTTP/1.1"},
                                           MissCase{"Post", "POST /websocket/Websocket HTTP/1.1"}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::testing
