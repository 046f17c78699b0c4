// The header every load message starts with: sender number, sequence number and send time, in fixed
// columns of decimal digits so that the message stays valid text and parses without searching.
//
//   "SS QQQQQQQQQQQQ TTTTTTTTTTTTTTTTTTTT " then filler up to the message size
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::bench {

inline constexpr std::size_t kHeaderSize = 37;
// The sender number of roll-call messages, which no send loop uses (--senders is at most 99).
inline constexpr int kRollCallSender = 99;

struct MessageHeader {
  int sender = 0;
  std::uint64_t seq = 0;
  std::int64_t sent_ns = 0;
};

namespace detail {
inline void PutDigits(char* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
}
inline bool GetDigits(const char* in, int width, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < width; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    value = value * 10 + std::uint64_t(in[i] - '0');
  }
  return true;
}
}  // namespace detail

// Writes the header into the first kHeaderSize bytes of `out`.
inline void WriteHeader(char* out, const MessageHeader& h) {
  detail::PutDigits(out, std::uint64_t(h.sender), 2);
  out[2] = ' ';
  detail::PutDigits(out + 3, h.seq, 12);
  out[15] = ' ';
  detail::PutDigits(out + 16, std::uint64_t(h.sent_ns), 20);
  out[36] = ' ';
}

inline bool ReadHeader(std::string_view message, MessageHeader& h) {
  if (message.size() < kHeaderSize) return false;
  std::uint64_t sender, sent;
  const char* p = message.data();
  if (!detail::GetDigits(p, 2, sender) || !detail::GetDigits(p + 3, 12, h.seq) ||
      !detail::GetDigits(p + 16, 20, sent)) {
    return false;
  }
  h.sender = int(sender);
  h.sent_ns = std::int64_t(sent);
  return true;
}

}  // namespace vesk::bench
