/*
 * Makes, parses and prints 16-byte trace identifiers, and holds the process-wide initial context.
 * Generate joins the clock, a counter shared by all threads and a random number from a per-thread
 * generator. FromTraceparent instead takes the identifier from a request header and gives nothing
 * unless the whole header is well formed.
 */
#include "ctx/context.h"

#include <cstring>

#include <atomic>
#include <chrono>
#include <random>

#include "text/ascii.h"

namespace vesk {
namespace {

std::uint32_t random_u32() {
  // One generator per thread, seeded at its first use there, so no lock is needed.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

std::atomic<std::uint32_t>& trace_counter() {
  static std::atomic<std::uint32_t> counter{random_u32() % 2147483647u};
  return counter;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not valid in traceparent
}

}  // namespace

std::array<char, 32> TraceId::hex_digits() const {
  // The two digits of every byte value, looked up at once.
  static constexpr std::array<char, 512> kPairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> t{};
    for (int b = 0; b < 256; ++b) {
      t[2 * b] = digits[b >> 4];
      t[2 * b + 1] = digits[b & 0xF];
    }
    return t;
  }();
  std::array<char, 32> s;
  // Byte 0xA7 is 167, so the pair at 334 and 335 is copied: 'a' and '7'.
  for (std::size_t i = 0; i < 16; ++i) std::memcpy(&s[2 * i], &kPairs[2 * std::size_t{bytes[i]}], 2);
  return s;
}

std::string TraceId::hex() const {
  std::array<char, 32> s = hex_digits();
  return std::string(s.data(), s.size());
}

bool TraceId::is_zero() const {
  for (auto b : bytes) {
    if (b) return false;
  }
  return true;
}

TraceId TraceId::Generate() {
  TraceId t;
  auto ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The lowest byte goes first: 0x0102 is stored as 02, 01 and then zeros.
  for (int i = 0; i < 8; ++i) t.bytes[i] = static_cast<std::uint8_t>(ns >> (8 * i));
  // fetch_add returns the old count, so the 1 is added again to get the new one. Relaxed order is
  // enough, because no other data depends on the counter.
  std::uint32_t n = trace_counter().fetch_add(1, std::memory_order_relaxed) + 1;
  for (int i = 0; i < 4; ++i) t.bytes[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::uint32_t r = random_u32();
  for (int i = 0; i < 4; ++i) t.bytes[12 + i] = static_cast<std::uint8_t>(r >> (8 * i));
  return t;
}

std::optional<TraceId> TraceId::FromTraceparent(std::string_view h) {
  // version "-" trace-id "-" parent-id "-" flags: 2-32-16-2 lower-case hex digits.
  h = text::TrimSpaceTab(h);
  // 2 + 1 + 32 + 1 + 16 + 1 + 2 makes 55. The length is tested first, which keeps the fixed
  // indexes below in range.
  if (h.size() < 55 || h[2] != '-' || h[35] != '-' || h[52] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 53, 54}) {
    if (hex_value(h[i]) < 0) return std::nullopt;
  }
  if (h.substr(0, 2) == "ff") return std::nullopt;
  // Version 00 ends exactly here; a higher version may carry more fields, but only after another
  // dash.
  if (h.substr(0, 2) == "00" && h.size() != 55) return std::nullopt;
  if (h.size() > 55 && h[55] != '-') return std::nullopt;
  TraceId t;
  for (std::size_t i = 0; i < 16; ++i) {
    // The identifier starts at index 3; for i = 15 this reads 33 and 34, just before the dash at
    // 35.
    int hi = hex_value(h[3 + 2 * i]), lo = hex_value(h[4 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    t.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  bool parent_zero = true;
  for (std::size_t i = 36; i < 52; ++i) {
    if (hex_value(h[i]) < 0) return std::nullopt;
    if (h[i] != '0') parent_zero = false;
  }
  // The standard makes all-zero identifiers invalid. The parent id is only checked and not kept.
  if (t.is_zero() || parent_zero) return std::nullopt;
  return t;
}

Context& InitialContext() {
  // Made at the first call, with its trace identifier; later calls return this same, changeable
  // object.
  static Context ctx{TraceId::Generate()};
  return ctx;
}

}  // namespace vesk
