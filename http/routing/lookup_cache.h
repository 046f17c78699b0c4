// The handler lookup cache: results keyed by method, lookup path and host, kept for an hour, bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::http {

struct MatchedItem;

class LookupCache {
 public:
  using Value = std::shared_ptr<const std::vector<MatchedItem>>;
  using Clock = std::chrono::steady_clock;

  explicit LookupCache(std::size_t capacity = 10000, Clock::duration ttl = std::chrono::hours(1));

  static std::string Key(std::string_view method, std::string_view path, std::string_view host);
  // The same key, written over `out` (whose room is kept for the next request).
  static void MakeKey(std::string& out, std::string_view method, std::string_view path, std::string_view host);

  // nullptr when absent or expired.
  Value Get(std::string_view key);
  // The least recently used entry leaves when the cache is full.
  void Put(std::string_view key, Value v);
  std::size_t size() const;
  void Clear();
  // Changes with every clear, so that copies of results kept elsewhere know when they are stale; no two
  // caches of the process share a value.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  struct Entry {
    Value value;
    Clock::time_point made;
    std::list<std::string>::iterator order;
  };
  std::size_t capacity_;
  Clock::duration ttl_;
  mutable std::mutex mu_;
  std::atomic<std::uint64_t> generation_;
  // Looked up by a view of the key: a hit copies nothing.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
  };
  std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> map_;
  std::list<std::string> lru_;  // most recent first
};

}  // namespace vesk::http
