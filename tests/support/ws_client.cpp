/*
 * Builds handshake requests and cuts single frames out of the bytes received so far. ReadFrame
 * alternates between TakeFirstFrame and ReadMore, so a frame split over several reads is put
 * together in pending_, and surplus bytes wait there for the next call.
 */
#include "support/ws_client.h"

#include <cstdint>

namespace vesk::testing {

std::string HandshakeRequest(std::string_view host, std::vector<std::string> extra, std::string_view path) {
  std::string r = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  bool has_connection = false;
  for (const auto& line : extra) has_connection |= line.starts_with("Connection:");
  if (!has_connection) r += "Connection: Upgrade\r\n";
  bool skip_defaults = false;
  // The marker is an instruction to this function and is filtered out again below, so it does not
  // reach the wire.
  for (const auto& line : extra) skip_defaults |= line == "--no-defaults";
  if (!skip_defaults) {
    r += "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  }
  for (const auto& line : extra) {
    if (line != "--no-defaults") r += line + "\r\n";
  }
  return r + "\r\n";
}

bool WsClient::Upgrade(int port) {
  Send(HandshakeRequest(Host(port)));
  auto a = ReadResponse(/*with_body=*/false);
  return a && a->status == 101;
}

std::optional<ServerFrame> WsClient::ReadFrame() {
  for (;;) {
    if (auto frame = TakeFirstFrame()) return frame;
    if (!ReadMore()) return std::nullopt;
  }
}

std::optional<ServerFrame> WsClient::TakeFirstFrame() {
  if (pending_.size() < 2) return std::nullopt;
  std::uint64_t n = static_cast<std::uint8_t>(pending_[1]) & 0x7f;
  std::size_t header = 2;
  // Two fixed bytes plus a 2-byte length make 4; with an 8-byte length they make 10.
  if (n == 126) header = 4;
  if (n == 127) header = 10;
  if (static_cast<std::uint8_t>(pending_[1]) & 0x80) header += 4;
  if (pending_.size() < header) return std::nullopt;
  if (n >= 126) {
    std::size_t ext = n == 126 ? 2 : 8;
    n = 0;
    // Big-endian: bytes 0x01 0x00 give 1 << 8 | 0 = 256.
    for (std::size_t i = 0; i < ext; ++i) n = n << 8 | static_cast<std::uint8_t>(pending_[2 + i]);
  }
  if (pending_.size() < header + n) return std::nullopt;
  auto frames = ParseServerFrames(std::string_view(pending_).substr(0, header + n));
  pending_.erase(0, header + n);
  return frames->front();
}

}  // namespace vesk::testing
