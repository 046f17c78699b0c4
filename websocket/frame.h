// Frame opcodes and the header of the frames this server sends: unmasked, FIN set, RSV bits clear,
// payload length in the shortest of the three forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesk::websocket {

enum class Opcode : std::uint8_t {
  Continuation = 0,
  Text = 1,
  Binary = 2,
  Close = 8,
  Ping = 9,
  Pong = 10,
};

inline bool IsControl(Opcode op) { return (static_cast<std::uint8_t>(op) & 0x8) != 0; }

// The largest header a server frame takes: two bytes and a 64-bit length.
inline constexpr std::size_t kMaxServerHeader = 10;
// The largest control frame payload.
inline constexpr std::size_t kMaxControlPayload = 125;

using ServerHeader = std::array<std::uint8_t, kMaxServerHeader>;

// Writes the header of a final, unmasked frame into `out`; returns its size (2, 4 or 10).
std::size_t EncodeServerHeader(ServerHeader& out, Opcode op, std::uint64_t payload_size);

// The checks of a received frame header, joined with ", " in their order (empty when the header is
// sound): RSV bits; continuation or data frames out of place, unknown opcodes, control frames that
// are long or fragmented; the missing mask.
std::string HeaderViolations(std::uint8_t first_byte, std::uint64_t payload_size, bool masked, bool in_message);

// One frame made once, to be written as it is to any number of connections: a text message, or a
// ping of the keepalive.
struct PreparedFrame {
  ServerHeader header{};
  std::size_t header_size = 0;
  std::shared_ptr<const std::string> payload;
};

PreparedFrame PrepareText(std::string payload);
PreparedFrame PrepareFrame(Opcode op, std::string payload);

}  // namespace vesk::websocket
