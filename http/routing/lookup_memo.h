// A small per-thread front of the shared handler lookup cache. Hits on hot paths then take no lock that
// the I/O threads share; each remembered result is confirmed with the shared cache every so many uses
// and dropped as soon as the shared cache is cleared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/routing/lookup_cache.h"

namespace vesk::http {

class LookupMemo {
 public:
  static constexpr std::size_t kSlots = 64;
  // Uses of a remembered result before the shared cache is asked again.
  static constexpr std::uint32_t kUsesBeforeRefresh = 256;

  // The remembered result of `key` for `cache` in its current generation, or nullptr.
  LookupCache::Value Get(const LookupCache& cache, std::string_view key);
  void Put(const LookupCache& cache, std::string_view key, LookupCache::Value value);

  // The calling thread's memo.
  static LookupMemo& ThisThread();

 private:
  struct Slot {
    const LookupCache* cache = nullptr;
    std::uint64_t generation = 0;
    std::uint32_t uses_left = 0;
    std::string key;
    LookupCache::Value value;
  };
  Slot& slot_of(std::string_view key);

  std::array<Slot, kSlots> slots_;
};

}  // namespace vesk::http
