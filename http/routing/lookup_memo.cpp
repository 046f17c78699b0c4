#include "http/routing/lookup_memo.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "http/request.h"

namespace vesk::http {

namespace {
// The slot of a key: a few multiplications over its bytes, eight at a time, are enough to spread the
// keys of one server over the slots (a collision only costs a lookup in the shared cache).
std::size_t SlotIndex(std::string_view key) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = key.size();
  const char* p = key.data();
  std::size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMix;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < n; ++i) tail |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  h = (h ^ tail) * kMix;
  static_assert((LookupMemo::kSlots & (LookupMemo::kSlots - 1)) == 0, "the top bits pick the slot");
  return static_cast<std::size_t>(h >> (64 - std::countr_zero(LookupMemo::kSlots)));
}
}  // namespace

LookupMemo::Slot& LookupMemo::slot_of(std::string_view key) { return slots_[SlotIndex(key)]; }

LookupCache::Value LookupMemo::Get(const LookupCache& cache, std::string_view key) {
  Slot& s = slot_of(key);
  if (s.cache != &cache || s.generation != cache.generation() || s.uses_left == 0 || s.key != key) return nullptr;
  --s.uses_left;
  return s.value;
}

void LookupMemo::Put(const LookupCache& cache, std::string_view key, LookupCache::Value value) {
  Slot& s = slot_of(key);
  s.cache = &cache;
  s.generation = cache.generation();
  s.uses_left = kUsesBeforeRefresh;
  s.key.assign(key);
  // A copy of its own: counting the uses of one shared result would make the threads write to one place.
  s.value = value ? std::make_shared<const std::vector<MatchedItem>>(*value) : nullptr;
}

LookupMemo& LookupMemo::ThisThread() {
  thread_local LookupMemo memo;
  return memo;
}

}  // namespace vesk::http
