#include "websocket/frame.h"

namespace vesk::websocket {

std::size_t EncodeServerHeader(ServerHeader& out, Opcode op, std::uint64_t payload_size) {
  out[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(op));
  if (payload_size <= 125) {
    out[1] = static_cast<std::uint8_t>(payload_size);
    return 2;
  }
  if (payload_size <= 0xffff) {
    out[1] = 126;
    out[2] = static_cast<std::uint8_t>(payload_size >> 8);
    out[3] = static_cast<std::uint8_t>(payload_size);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(payload_size >> (56 - 8 * i));
  return 10;
}

PreparedFrame PrepareText(std::string payload) {
  PreparedFrame f;
  f.header_size = EncodeServerHeader(f.header, Opcode::Text, payload.size());
  f.payload = std::make_shared<const std::string>(std::move(payload));
  return f;
}

}  // namespace vesk::websocket
