// The handler lookup cache under many threads: bounded, consistent, safe.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "http/request.h"
#include "http/routing/lookup_cache.h"
#include "http/routing/lookup_memo.h"

namespace vesk::http {
namespace {

// With room for three, the Get moves "a" ahead of "b", so "b" is the oldest entry when "d" arrives
// and is the one dropped. Without that Get, "a" would go instead.
TEST(LookupCache, EvictsTheLeastRecentlyUsedBeyondItsBound) {
  LookupCache cache(3);
  auto v = std::make_shared<const std::vector<MatchedItem>>(1);
  cache.Put("a", v);
  cache.Put("b", v);
  cache.Put("c", v);
  EXPECT_NE(cache.Get("a"), nullptr);  // a is now the most recent
  cache.Put("d", v);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.Get("b"), nullptr);
  EXPECT_NE(cache.Get("a"), nullptr);
  EXPECT_NE(cache.Get("d"), nullptr);
}

// One entry is far below the bound of 10, so only its lifetime of zero can explain the miss.
TEST(LookupCache, EntriesExpire) {
  LookupCache cache(10, std::chrono::milliseconds(0));
  cache.Put("a", std::make_shared<const std::vector<MatchedItem>>(1));
  EXPECT_EQ(cache.Get("a"), nullptr);
}

TEST(LookupCache, KeyComparesHostWithoutCase) {
  EXPECT_EQ(LookupCache::Key("GET", "/a", "Example.COM"), LookupCache::Key("GET", "/a", "example.com"));
  // The method, unlike the host, is compared with its case.
  EXPECT_NE(LookupCache::Key("GET", "/a", "x"), LookupCache::Key("get", "/a", "x"));
}

TEST(LookupCache, ManyThreadsStayWithinTheBound) {
  LookupCache cache(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // 200 possible keys against a bound of 64 keep eviction going. Since 7 and 200 share no
        // factor, each thread visits every key ten times in its 2000 rounds, and t shifts where it
        // starts.
        std::string key = "k" + std::to_string((i * 7 + t) % 200);
        if (auto v = cache.Get(key)) {
          // Two threads may miss on the same key and both store it. Every stored list has two
          // items, so a hit must show 2 whichever of them won.
          EXPECT_EQ(v->size(), 2u);
        } else {
          cache.Put(key, std::make_shared<const std::vector<MatchedItem>>(2));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.size(), 64u);
}

std::shared_ptr<const std::vector<MatchedItem>> items(std::size_t n) {
  return std::make_shared<const std::vector<MatchedItem>>(n);
}

TEST(LookupMemo, RemembersAPrivateCopyForItsCacheOnly) {
  LookupCache cache, other;
  LookupMemo memo;
  auto shared = items(2);
  memo.Put(cache, "GET\n/a\nx", shared);
  auto got = memo.Get(cache, "GET\n/a\nx");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->size(), 2u);
  EXPECT_NE(got.get(), shared.get());
  // An equal key is not enough: the entry answers only for the cache it was stored with.
  EXPECT_EQ(memo.Get(other, "GET\n/a\nx"), nullptr);
  EXPECT_EQ(memo.Get(cache, "GET\n/b\nx"), nullptr);
}

TEST(LookupMemo, ForgetsOnClearAndAsksAgainAfterItsUses) {
  LookupCache cache;
  LookupMemo memo;
  memo.Put(cache, "k", items(1));
  // Only the cache is cleared; the memo has to notice by itself that its entry is stale.
  cache.Clear();
  EXPECT_EQ(memo.Get(cache, "k"), nullptr);
  memo.Put(cache, "k", items(1));
  // The entry answers exactly kUsesBeforeRefresh times. The next Get returns null, which sends the
  // caller back to the shared cache.
  for (std::uint32_t i = 0; i < LookupMemo::kUsesBeforeRefresh; ++i) ASSERT_NE(memo.Get(cache, "k"), nullptr) << i;
  EXPECT_EQ(memo.Get(cache, "k"), nullptr);
}

TEST(LookupMemo, ThreadsSeeAClearMadeByAnother) {
  LookupCache cache;
  std::atomic<bool> cleared{false};
  std::atomic<int> remembered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      LookupMemo& memo = LookupMemo::ThisThread();
      memo.Put(cache, "k", items(1));
      ++remembered;
      while (!cleared.load()) std::this_thread::yield();
      EXPECT_EQ(memo.Get(cache, "k"), nullptr);
    });
  }
  while (remembered.load() < 4) std::this_thread::yield();
  // The order matters: every thread has stored its entry before the Clear, and the flag is raised
  // only afterwards. Raised earlier, it would let a thread look while its entry was still valid.
  cache.Clear();
  cleared = true;
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace vesk::http
