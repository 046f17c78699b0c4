/*
 * Builds the headers of outgoing frames and judges those of incoming ones. PrepareFrame encodes a
 * header once and puts the payload behind a shared pointer, so copies of the result share one
 * payload. HeaderViolations works on header fields that are already split and keeps no state, so
 * its caller must track whether a fragmented message is open.
 */
#include "websocket/frame.h"

#include <string_view>
#include <utility>

namespace vesk::websocket {

std::size_t EncodeServerHeader(ServerHeader& out, Opcode op, std::uint64_t payload_size) {
  out[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(op));
  if (payload_size <= 125) {
    out[1] = static_cast<std::uint8_t>(payload_size);
    return 2;
  }
  // The longer forms store the length high byte first: a text payload of 300 bytes (0x012c) gives
  // 0x81, 126, 0x01, 0x2c.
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

std::string HeaderViolations(std::uint8_t first_byte, std::uint64_t payload_size, bool masked, bool in_message) {
  std::string out;
  // Violations accumulate instead of ending the check: an unmasked, empty ping with first byte
  // 0x09 gives "FIN not set on control, bad MASK".
  auto add = [&out](std::string_view v) {
    if (!out.empty()) out += ", ";
    out += v;
  };
  if (first_byte & 0x40) add("RSV1 set");
  if (first_byte & 0x20) add("RSV2 set");
  if (first_byte & 0x10) add("RSV3 set");
  const bool fin = (first_byte & 0x80) != 0;
  const int opcode = first_byte & 0x0f;
  switch (opcode) {
    case 0:
      if (!in_message) add("continuation after FIN");
      break;
    case 1:
    case 2:
      if (in_message) add("data before FIN");
      break;
    case 8:
    case 9:
    case 10:
      if (payload_size > kMaxControlPayload) add("len > 125 for control");
      if (!fin) add("FIN not set on control");
      break;
    default: add("bad opcode " + std::to_string(opcode)); break;
  }
  if (!masked) add("bad MASK");
  return out;
}

PreparedFrame PrepareText(std::string payload) { return PrepareFrame(Opcode::Text, std::move(payload)); }

PreparedFrame PrepareFrame(Opcode op, std::string payload) {
  PreparedFrame f;
  // The size must be read before the next statement moves the payload away.
  f.header_size = EncodeServerHeader(f.header, op, payload.size());
  f.payload = std::make_shared<const std::string>(std::move(payload));
  return f;
}

}  // namespace vesk::websocket
