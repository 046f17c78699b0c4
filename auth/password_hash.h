// Argon2id password hashes in their self-describing text form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"

namespace vesk::auth {

// How expensive a new hash is. Interactive is the default for real users; Min exists so tests and
// benchmarks can add many users quickly, and must not be used for real accounts.
enum class Cost { Interactive, Min };

// "interactive" or "min"; nullopt for anything else.
std::optional<Cost> ParseCost(std::string_view name);

// The parameters that decide how long checking a password against a hash takes.
struct HashParams {
  std::uint64_t ops_limit = 0;      // Argon2 passes (t)
  std::uint64_t mem_limit_kib = 0;  // Argon2 memory in KiB (m)
  std::uint32_t lanes = 1;          // Argon2 parallelism (p)

  bool operator==(const HashParams&) const = default;
};

HashParams ParamsOf(Cost cost);

// The parameters written in a hash string, or nullopt when it is not an Argon2id string.
std::optional<HashParams> ParseParams(std::string_view hash);

// Hashes `password` with a fresh random salt. Fails only when the system cannot provide the memory.
std::pair<std::string, errors::ErrorPtr> HashPassword(std::string_view password, Cost cost);

// True when `password` matches `hash`; false for a mismatch or a malformed hash.
bool CheckPassword(std::string_view hash, std::string_view password);

// A well-formed hash with the given parameters, a random salt and a random digest. Checking any
// password against it costs exactly as much as checking against a real hash with those parameters, and
// (short of a 2^-256 accident) fails. Cheap to make: nothing is hashed.
std::string MakeDecoyHash(const HashParams& params);

}  // namespace vesk::auth
