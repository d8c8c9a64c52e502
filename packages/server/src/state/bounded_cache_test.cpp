#include "state/bounded_cache.hpp"

#include <new>

#include "state/store_entry.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

using Cache = BoundedCache<std::shared_ptr<const int>>;

TEST(BoundedCache, KeepsTheNewestAndTheRecentlyUsed) {
  Cache cache(2);
  std::uint64_t clock = 0;
  EXPECT_EQ(cache.insert(1, std::make_shared<const int>(10), 100, ++clock), 0u);
  EXPECT_EQ(cache.insert(2, std::make_shared<const int>(20), 200, ++clock), 0u);
  ASSERT_TRUE(cache.get(1, ++clock));  // 1 is now more recent than 2
  EXPECT_EQ(cache.oldest_stamp(), 2u);
  // Over the count: the oldest goes, and its bytes are handed back.
  EXPECT_EQ(cache.insert(3, std::make_shared<const int>(30), 300, ++clock), 200u);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.get(2, ++clock));
  EXPECT_EQ(**cache.get(1, ++clock), 10);
  EXPECT_EQ(**cache.get(3, ++clock), 30);
  EXPECT_EQ(cache.recount_bytes(), 400u);

  // Replacing keeps one entry, hands out the new value and gives back the
  // old charge; the old value lives on for whoever holds it.
  auto held = *cache.get(3, ++clock);
  EXPECT_EQ(cache.insert(3, std::make_shared<const int>(31), 310, ++clock), 300u);
  EXPECT_EQ(**cache.get(3, ++clock), 31);
  EXPECT_EQ(*held, 30);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.recount_bytes(), 410u);
}

TEST(BoundedCache, JustInsertedIsAlwaysFound) {
  for (std::uint64_t capacity : {0ull, 1ull, 3ull, 100000ull}) {
    Cache cache(capacity);
    std::uint64_t clock = 0;
    for (std::uint64_t k = 0; k < 3 * capacity + 50; ++k) {
      const std::uint64_t key = k * 0x9E3779B97F4A7C15ULL;
      (void)cache.insert(key, std::make_shared<const int>(static_cast<int>(k)), 1, ++clock);
      ASSERT_TRUE(cache.get(key, ++clock)) << capacity << " " << k;
    }
    EXPECT_EQ(cache.size(),
              std::min<std::uint64_t>(std::max<std::uint64_t>(capacity, 1), 3 * capacity + 50))
        << capacity;
  }
}

// A value whose copy into the cache fails, as an allocation would.
struct Fragile {
  static inline bool fail = false;
  Fragile() = default;
  Fragile(const Fragile&) { throw_if_failing(); }
  Fragile(Fragile&&) { throw_if_failing(); }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) = default;
  static void throw_if_failing() {
    if (fail) throw std::bad_alloc();
  }
};

// The store's running total follows only what the cache really took: an
// insert that throws leaves both as they were.
TEST(BoundedCache, AThrowingInsertChargesNothing) {
  BoundedCache<Fragile> cache(10);
  std::uint64_t stored = 0, clock = 0;
  charged_insert(cache, stored, Keyed<Fragile>{1, Fragile{}, 100}, ++clock);
  ASSERT_EQ(stored, 100u);
  Fragile::fail = true;
  EXPECT_THROW(charged_insert(cache, stored, Keyed<Fragile>{2, Fragile{}, 50}, ++clock),
               std::bad_alloc);
  Fragile::fail = false;
  EXPECT_EQ(stored, 100u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.recount_bytes(), stored);
  EXPECT_FALSE(cache.get(2, ++clock));
}

}  // namespace
}  // namespace plotforge::server
