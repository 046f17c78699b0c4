#include "http/routing/lookup_memo.h"

#include <functional>

#include "http/request.h"

namespace vesk::http {

LookupMemo::Slot& LookupMemo::slot_of(std::string_view key) {
  return slots_[std::hash<std::string_view>{}(key) % kSlots];
}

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
