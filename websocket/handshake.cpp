/*
 * Decides whether an upgrade request is acceptable and builds the raw HTTP answers as strings;
 * nothing here does any I/O. CheckHandshake yields a status with a detailed reason, but
 * RefusalResponse takes just the status, so the detail stays on the server.
 * SwitchingProtocolsResponse does not check its key and relies on CheckHandshake having passed
 * first.
 */
#include "websocket/handshake.h"

#include "platform/time.h"
#include "websocket/error_texts.h"
#include "websocket/handshake_key.h"
#include "websocket/header_tokens.h"
#include "websocket/origin.h"

namespace vesk::websocket {
namespace {

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

}  // namespace

// The order decides which error is reported: a request with both a foreign origin and a bad key
// gets 403, not 400.
std::optional<Refusal> CheckHandshake(const net::RequestHead& header) {
  if (!HeaderContainsToken(header, "Connection", "upgrade")) return Refusal{400, std::string(texts::kNotUpgradeToken)};
  if (!HeaderContainsToken(header, "Upgrade", "websocket")) return Refusal{400, std::string(texts::kNotWebsocketToken)};
  if (!HeaderContainsToken(header, "Sec-Websocket-Version", "13")) {
    return Refusal{400, std::string(texts::kUnsupportedVersion)};
  }
  if (!SameOrigin(header)) return Refusal{403, std::string(texts::kOriginNotAllowed)};
  auto key = header.find("Sec-WebSocket-Key");
  if (key == header.end() || !IsValidClientKey(key->value())) return Refusal{400, std::string(texts::kBadKey)};
  return std::nullopt;
}

std::string HttpDate(std::time_t t) {
  std::tm tm = platform::UtcCalendar(t);
  char buf[64];
  // The literal GMT is right because the calendar fields are in UTC. The result has 29 characters,
  // well within the buffer.
  std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

std::string RefusalResponse(int status, std::time_t now) {
  // The body is built first because its size goes into Content-Length: for 400 it is "Bad Request"
  // and a line feed, 12 bytes.
  std::string body(ReasonPhrase(status));
  body.push_back('\n');
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out.append(ReasonPhrase(status)).append("\r\n");
  out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("Content-Type: text/plain; charset=utf-8\r\n");
  out.append("Date: ").append(HttpDate(now)).append("\r\n");
  out.append("Sec-Websocket-Version: 13\r\n");
  out.append("X-Content-Type-Options: nosniff\r\n");
  out.append("\r\n");
  out.append(body);
  return out;
}

std::string SwitchingProtocolsResponse(std::string_view key) {
  std::string out =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  // The first CRLF ends the accept line and the second ends the header block; bytes after it are
  // already WebSocket frames.
  out.append(AcceptValue(key)).append("\r\n\r\n");
  return out;
}

}  // namespace vesk::websocket
