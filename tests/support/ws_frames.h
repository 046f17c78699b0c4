// WebSocket frames as bytes: client frames to send (masked), server frames to expect or to take apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

// The 101 answer to an upgrade request with the sample key "dGhlIHNhbXBsZSBub25jZQ==".
inline const std::string k101 =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

inline constexpr std::uint8_t kFin = 0x80;

// A client frame: `b0` is the first byte (FIN, RSV bits, opcode). The length takes the shortest form
// unless `length_form` forces 126 or 127.
inline std::string ClientFrame(std::uint8_t b0, std::string_view payload, bool masked = true,
                               std::uint8_t length_form = 0, std::uint32_t mask_key = 0x37fa213d) {
  std::string f;
  f.push_back(static_cast<char>(b0));
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  const std::uint64_t n = payload.size();
  std::uint8_t form = length_form ? length_form : n <= 125 ? 0 : n <= 0xffff ? 126 : 127;
  if (form == 0) {
    f.push_back(static_cast<char>(mask_bit | n));
  } else if (form == 126) {
    f.push_back(static_cast<char>(mask_bit | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n));
  } else {
    f.push_back(static_cast<char>(mask_bit | 127));
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>(n >> (8 * i)));
  }
  std::uint8_t key[4] = {static_cast<std::uint8_t>(mask_key >> 24), static_cast<std::uint8_t>(mask_key >> 16),
                         static_cast<std::uint8_t>(mask_key >> 8), static_cast<std::uint8_t>(mask_key)};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    f.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return f;
}

// A masked close frame with a code and a reason, or an empty close frame without a code.
inline std::string ClientClose(std::optional<int> code, std::string_view reason = {}) {
  std::string payload;
  if (code) {
    payload.push_back(static_cast<char>(*code >> 8));
    payload.push_back(static_cast<char>(*code & 0xff));
    payload.append(reason);
  }
  return ClientFrame(kFin | 8, payload);
}

struct ServerFrame {
  std::uint8_t b0 = 0;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::size_t header_size = 0;
  std::string payload;
};

// Splits what the server wrote into frames; nullopt when the bytes do not end on a frame boundary.
inline std::optional<std::vector<ServerFrame>> ParseServerFrames(std::string_view bytes) {
  std::vector<ServerFrame> frames;
  while (!bytes.empty()) {
    if (bytes.size() < 2) return std::nullopt;
    ServerFrame f;
    f.b0 = static_cast<std::uint8_t>(bytes[0]);
    f.opcode = f.b0 & 0x0f;
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    f.masked = (b1 & 0x80) != 0;
    std::uint64_t n = b1 & 0x7f;
    std::size_t pos = 2;
    if (n == 126 || n == 127) {
      std::size_t ext = n == 126 ? 2 : 8;
      if (bytes.size() < 2 + ext) return std::nullopt;
      n = 0;
      for (std::size_t i = 0; i < ext; ++i) n = n << 8 | static_cast<std::uint8_t>(bytes[2 + i]);
      pos += ext;
    }
    if (f.masked) pos += 4;
    if (bytes.size() < pos + n) return std::nullopt;
    f.header_size = pos;
    f.payload = std::string(bytes.substr(pos, n));
    bytes.remove_prefix(pos + n);
    frames.push_back(std::move(f));
  }
  return frames;
}

// A close frame as the server sends it.
inline std::string ServerClose(std::optional<int> code, std::string_view reason = {}) {
  std::string payload;
  if (code) {
    payload.push_back(static_cast<char>(*code >> 8));
    payload.push_back(static_cast<char>(*code & 0xff));
    payload.append(reason);
  }
  std::string f;
  f.push_back(static_cast<char>(0x88));
  f.push_back(static_cast<char>(payload.size()));
  return f + payload;
}

// A short text frame as the server sends it.
inline std::string ServerText(std::string_view payload) {
  std::string f{static_cast<char>(0x81), static_cast<char>(payload.size())};
  return f.append(payload);
}

}  // namespace vesk::testing
