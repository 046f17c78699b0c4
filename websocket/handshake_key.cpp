/*
 * Validates the client's key and computes the accept value. The two paths are separate:
 * IsValidClientKey decodes the key just to measure it, while AcceptValue hashes the key's text as
 * received, never the decoded bytes.
 */
#include "websocket/handshake_key.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace vesk::websocket {
namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Turns four characters at a time into a 24-bit group and up to three bytes. Empty text decodes to
// an empty string, not nullopt.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding counts only at the end of the last group; an '=' elsewhere reaches Base64Digit and
    // fails. "TQ==" has pad 2 and yields the single byte "M".
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (int j = 0; j < 4; ++j) {
      int d = 0;
      if (j < 4 - pad) {
        d = Base64Digit(text[i + j]);
        if (d < 0) return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

bool IsValidClientKey(std::string_view key) {
  std::optional<std::string> raw = DecodeBase64(key);
  // Sixteen bytes take 24 characters with two '=': 6 * 3 - 2 = 16.
  return raw && raw->size() == 16;
}

std::string AcceptValue(std::string_view key) {
  std::string input(key);
  input.append(kAcceptGuid);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &digest_len, EVP_sha1(), nullptr);
  // EVP_EncodeBlock also writes a terminating NUL, hence the + 1; its return value leaves the NUL
  // out. A 20-byte SHA-1 digest gives 28 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
  int n = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_len));
  return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n));
}

}  // namespace vesk::websocket
