#include "state/bounded_cache.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

using Cache = BoundedCache<std::shared_ptr<const int>>;

TEST(BoundedCache, KeepsTheNewestAndTheRecentlyUsed) {
  Cache cache(2);
  cache.insert(1, std::make_shared<const int>(10));
  cache.insert(2, std::make_shared<const int>(20));
  ASSERT_TRUE(cache.get(1));  // 1 is now more recent than 2
  cache.insert(3, std::make_shared<const int>(30));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.get(2));
  EXPECT_EQ(**cache.get(1), 10);
  EXPECT_EQ(**cache.get(3), 30);

  // Replacing keeps one entry and hands out the new value; the old one lives
  // on for whoever holds it.
  auto held = *cache.get(3);
  cache.insert(3, std::make_shared<const int>(31));
  EXPECT_EQ(**cache.get(3), 31);
  EXPECT_EQ(*held, 30);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(BoundedCache, JustInsertedIsAlwaysFound) {
  for (std::uint64_t capacity : {0ull, 1ull, 3ull, 100000ull}) {
    Cache cache(capacity);
    for (std::uint64_t k = 0; k < 3 * capacity + 50; ++k) {
      const std::uint64_t key = k * 0x9E3779B97F4A7C15ULL;
      cache.insert(key, std::make_shared<const int>(static_cast<int>(k)));
      ASSERT_TRUE(cache.get(key)) << capacity << " " << k;
    }
    EXPECT_LE(cache.size(), std::max<std::uint64_t>(capacity, 1)) << capacity;
  }
}

TEST(BoundedCache, ConcurrentUseStaysWithinCapacity) {
  Cache cache(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (std::uint64_t i = 0; i < 20000; ++i) {
        const std::uint64_t key = (i * 8 + t) * 0x9E3779B97F4A7C15ULL;
        cache.insert(key, std::make_shared<const int>(t));
        // Other threads may have pushed it out since; only the store's own
        // lock makes insert-then-get atomic.
        (void)cache.get(key);
        (void)cache.get(key ^ 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.size(), 1000u);
}

}  // namespace
}  // namespace plotforge::server
