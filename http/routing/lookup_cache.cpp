/*
 * Keeps lookup results in a map with a recency list beside it, one mutex guarding both. Each map
 * entry holds an iterator to its own list node, so map and list must gain and lose keys together.
 * Clear also moves the generation on, which tells holders of copies that theirs are stale.
 */
#include "http/routing/lookup_cache.h"

#include <algorithm>

namespace vesk::http {

namespace {
// Each cache starts its generations far from every other cache's.
std::atomic<std::uint64_t> next_first_generation{0};
}  // namespace

// The first cache starts at 0, the second at 4294967296, so it takes 2^32 clears to run into a
// neighbour's values.
LookupCache::LookupCache(std::size_t capacity, Clock::duration ttl)
    : capacity_(capacity), ttl_(ttl), generation_(next_first_generation.fetch_add(std::uint64_t{1} << 32)) {}

std::string LookupCache::Key(std::string_view method, std::string_view path, std::string_view host) {
  std::string key;
  MakeKey(key, method, path, host);
  return key;
}

void LookupCache::MakeKey(std::string& key, std::string_view method, std::string_view path, std::string_view host) {
  // Sized once and written in place: the key is made for every request.
  key.resize(method.size() + path.size() + host.size() + 2);
  char* p = key.data();
  p = std::copy(method.begin(), method.end(), p);
  *p++ = '\n';
  p = std::copy(path.begin(), path.end(), p);
  *p++ = '\n';
  for (char c : host) *p++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

LookupCache::Value LookupCache::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  // Age counts from the last Put: a hit moves the entry to the front but does not renew it.
  if (Clock::now() - it->second.made >= ttl_) {
    lru_.erase(it->second.order);
    map_.erase(it);
    return nullptr;
  }
  lru_.splice(lru_.begin(), lru_, it->second.order);
  return it->second.value;
}

void LookupCache::Put(std::string_view key, Value v) {
  std::lock_guard lock(mu_);
  if (auto it = map_.find(key); it != map_.end()) {
    it->second.value = std::move(v);
    it->second.made = Clock::now();
    lru_.splice(lru_.begin(), lru_, it->second.order);
    return;
  }
  // With a capacity of 0 the loop below would go on to read the back of an empty list.
  if (capacity_ == 0) return;
  while (map_.size() >= capacity_) {
    // The map goes first, because the key is read from the list node that pop_back destroys.
    map_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.emplace_front(key);
  map_.emplace(std::string(key), Entry{std::move(v), Clock::now(), lru_.begin()});
}

void LookupCache::Clear() {
  std::lock_guard lock(mu_);
  map_.clear();
  lru_.clear();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::size_t LookupCache::size() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

}  // namespace vesk::http
