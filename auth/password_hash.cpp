/*
 * Makes, reads and checks Argon2id hash strings with libsodium. A Cost is turned into HashParams,
 * which HashPassword passes to the library; ParseParams recovers such parameters from a stored
 * string, and MakeDecoyHash writes them into a string of the same form with random contents. The
 * functions that call libsodium's hashing or random generator run EnsureSodium first.
 */
#include "auth/password_hash.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include <sodium.h>

#include "auth/sodium_init.h"

namespace vesk::auth {
namespace {

constexpr std::string_view kPrefix = "$argon2id$v=19$";
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr std::size_t kDigestBytes = 32;  // what crypto_pwhash_str writes

// Reads "<key>=<number>" at the front of `s`, followed by `end`; advances `s` past `end`.
bool take_number(std::string_view& s, std::string_view key, char end, std::uint64_t& out) {
  // On failure `s` may already have lost its key, so a caller must give up rather than try another
  // key on it.
  if (s.substr(0, key.size()) != key || s.size() <= key.size() || s[key.size()] != '=') return false;
  s.remove_prefix(key.size() + 1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A number too large for 64 bits sets ec and is refused, as are a missing number and a wrong or
  // absent terminator.
  if (ec != std::errc() || p == s.data() || p == s.data() + s.size() || *p != end) return false;
  s.remove_prefix(static_cast<std::size_t>(p - s.data()) + 1);
  return true;
}

std::string base64(const unsigned char* bytes, std::size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, len, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  // The encoded length includes room for the terminating NUL, which is cut off here.
  out.resize(out.find('\0'));
  return out;
}

}  // namespace

std::optional<Cost> ParseCost(std::string_view name) {
  if (name == "interactive") return Cost::Interactive;
  if (name == "min") return Cost::Min;
  return std::nullopt;
}

HashParams ParamsOf(Cost cost) {
  switch (cost) {
    // libsodium states memory limits in bytes, while HashParams and the hash text count KiB.
    case Cost::Min: return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN / 1024, 1};
    case Cost::Interactive: break;
  }
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024, 1};
}

// Reads only the parameters: "$argon2id$v=19$m=65536,t=2,p=1$" followed by anything gives 65536
// KiB, 2 passes and 1 lane. Salt and digest are left to CheckPassword.
std::optional<HashParams> ParseParams(std::string_view hash) {
  if (hash.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = hash.substr(kPrefix.size());
  HashParams params;
  std::uint64_t lanes = 0;
  if (!take_number(rest, "m", ',', params.mem_limit_kib) || !take_number(rest, "t", ',', params.ops_limit) ||
      !take_number(rest, "p", '$', lanes) || lanes == 0 || lanes > 0xFFFFFF) {
    return std::nullopt;
  }
  params.lanes = static_cast<std::uint32_t>(lanes);
  return params;
}

std::pair<std::string, errors::ErrorPtr> HashPassword(std::string_view password, Cost cost) {
  EnsureSodium();
  const HashParams params = ParamsOf(cost);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), params.ops_limit, params.mem_limit_kib * 1024) != 0) {
    return {std::string(), errors::New("hashing the password failed: not enough memory")};
  }
  return {std::string(out), nullptr};
}

bool CheckPassword(std::string_view hash, std::string_view password) {
  EnsureSodium();
  // libsodium wants a NUL-terminated hash; a stored one never holds a NUL, a damaged one is refused.
  if (hash.size() >= crypto_pwhash_STRBYTES || hash.find('\0') != std::string_view::npos) return false;
  char terminated[crypto_pwhash_STRBYTES] = {};
  hash.copy(terminated, hash.size());
  return crypto_pwhash_str_verify(terminated, password.data(), password.size()) == 0;
}

std::string MakeDecoyHash(const HashParams& params) {
  EnsureSodium();
  unsigned char salt[kSaltBytes];
  unsigned char digest[kDigestBytes];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(digest, sizeof digest);
  char head[96];
  // The order m, t, p is the one ParseParams expects. The longest possible text is 59 characters
  // (two 20-digit numbers, one of 10 digits and 9 fixed characters), so it fits.
  std::snprintf(head, sizeof head, "m=%llu,t=%llu,p=%u$", static_cast<unsigned long long>(params.mem_limit_kib),
                static_cast<unsigned long long>(params.ops_limit), params.lanes);
  return std::string(kPrefix) + head + base64(salt, sizeof salt) + "$" + base64(digest, sizeof digest);
}

}  // namespace vesk::auth
