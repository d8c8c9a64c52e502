// The store's byte budget over all eight caches, and the handlers' refusal of
// what it could never hold.
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/requests_decode.hpp>

#include "requests/handler_testing.hpp"
#include "requests/store_chart.hpp"
#include "requests/store_graph.hpp"
#include "requests/store_images.hpp"
#include "state/state.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server {
namespace {

// One stored object of a chosen kind and charge, named by a letter.
enum class Kind { Histogram, Gates, XAxis, Chart, Series, Spectral, Image };

// One insert for the tables below: which cache it goes to, its key and the bytes it is charged.
struct Put {
  Kind kind;
  std::uint64_t key;
  std::uint64_t bytes;
};

// A default value with a charge chosen by the test, so the budget arithmetic depends only on the
// numbers in the tables and not on payload_bytes.
template <class T>
Keyed<std::shared_ptr<const T>> charged(std::uint64_t key, std::uint64_t bytes) {
  return {key, std::make_shared<const T>(), bytes};
}

// Sends each kind to its own insert call. Histograms, gates and x axes go through insert_graph as
// a KeyedGraphParts holding only that one part.
void put(State& state, const Put& p) {
  switch (p.kind) {
    case Kind::Histogram: {
      KeyedGraphParts parts;
      parts.histograms.push_back(
          {p.key, std::make_shared<core::LockedHistogram>(core::Histogram{}), p.bytes});
      return state.insert_graph(std::move(parts));
    }
    case Kind::Gates: {
      KeyedGraphParts parts;
      parts.gates = charged<core::GateSet>(p.key, p.bytes);
      return state.insert_graph(std::move(parts));
    }
    case Kind::XAxis: {
      KeyedGraphParts parts;
      parts.x_axis = charged<core::AxisScale>(p.key, p.bytes);
      return state.insert_graph(std::move(parts));
    }
    case Kind::Chart:
      return state.insert_chart(charged<core::StoreChartRequest>(p.key, p.bytes));
    case Kind::Series:
      return state.insert_series_chart(charged<core::StoreSeriesRequest>(p.key, p.bytes));
    case Kind::Spectral:
      return state.insert_spectral_graph(charged<spectral::SpectralGraphModel>(p.key, p.bytes));
    case Kind::Image:
      return state.insert_images(charged<core::ImageRecord>(p.key, p.bytes));
  }
}

// Looks a key up in the cache of its kind. A lookup also counts as a use, which the "a lookup
// makes an entry recent" case relies on. Gates and x axes are reached through get_graph_parts with
// only their own key set.
bool stored(State& state, Kind kind, std::uint64_t key) {
  switch (kind) {
    case Kind::Histogram:
      return state.lookup_histograms({key}).has_value();
    case Kind::Gates:
      return state.get_graph_parts({{}, key, std::nullopt, std::nullopt}).has_value();
    case Kind::XAxis:
      return state.get_graph_parts({{}, std::nullopt, key, std::nullopt}).has_value();
    case Kind::Chart:
      return state.get_chart(key).has_value();
    case Kind::Series:
      return state.get_series_chart(key).has_value();
    case Kind::Spectral:
      return state.get_spectral_graph(key).has_value();
    case Kind::Image:
      return state.get_image(key).has_value();
  }
  // Reached only by a value outside the enum's listed kinds.
  return false;
}

struct Look {
  Kind kind;
  std::uint64_t key;
};

// Traced cases with budget 300. In the third case, after dropping entry 1 the store would still
// hold 200 + 250 = 450 bytes. After dropping entry 2 it would hold 350, and after entry 3 it holds
// 250. In the fourth case, 10 + 300 = 310 forces the chart out, and 300 alone is allowed because
// it equals the budget. In the fifth, replacing chart 1 frees its 100 bytes and adds 200, so the
// total stays at 300 and the image is kept.
TEST(StoreBudget, DropsTheLeastRecentlyUsedOfAnyCache) {
  const struct Case {
    const char* name;
    std::uint64_t budget;
    std::vector<Put> before;  // stored in order
    std::vector<Look> used;   // then looked up, in order
    std::vector<Put> after;   // then stored
    std::vector<Look> kept;
    std::vector<Look> dropped;
    std::uint64_t bytes;  // charged at the end
  } cases[] = {
      {"mixed kinds: the oldest goes, whatever its cache",
       300,
       {{Kind::Histogram, 1, 100}, {Kind::Chart, 2, 100}, {Kind::Image, 3, 100}},
       {},
       {{Kind::Spectral, 4, 100}},
       {{Kind::Chart, 2}, {Kind::Image, 3}, {Kind::Spectral, 4}},
       {{Kind::Histogram, 1}},
       300},
      {"a lookup makes an entry recent",
       300,
       {{Kind::Histogram, 1, 100}, {Kind::Chart, 2, 100}, {Kind::Image, 3, 100}},
       {{Kind::Histogram, 1}},
       {{Kind::Series, 4, 100}},
       {{Kind::Histogram, 1}, {Kind::Image, 3}, {Kind::Series, 4}},
       {{Kind::Chart, 2}},
       300},
      {"as many go as the new entry needs, oldest first",
       300,
       {{Kind::Gates, 1, 100}, {Kind::XAxis, 2, 100}, {Kind::Image, 3, 100}},
       {},
       {{Kind::Chart, 4, 250}},
       {{Kind::Chart, 4}},
       {{Kind::Gates, 1}, {Kind::XAxis, 2}, {Kind::Image, 3}},
       250},
      {"the entry just inserted stays, even alone at the whole budget",
       300,
       {{Kind::Chart, 1, 10}},
       {},
       {{Kind::Histogram, 2, 300}},
       {{Kind::Histogram, 2}},
       {{Kind::Chart, 1}},
       300},
      {"a replaced entry is charged once, at its new size",
       300,
       {{Kind::Chart, 1, 100}, {Kind::Image, 2, 100}},
       {},
       {{Kind::Chart, 1, 200}},
       {{Kind::Chart, 1}, {Kind::Image, 2}},
       {},
       300},
      {"the same key in two caches is two entries",
       150,
       {{Kind::Chart, 7, 100}},
       {},
       {{Kind::Series, 7, 100}},
       {{Kind::Series, 7}},
       {{Kind::Chart, 7}},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the byte budget shared by all caches.
    State state(100, c.budget);
    for (const Put& p : c.before) put(state, p);
    for (const Look& l : c.used) ASSERT_TRUE(stored(state, l.kind, l.key));
    for (const Put& p : c.after) put(state, p);
    EXPECT_EQ(state.stored_bytes(), c.bytes);
    // The ledger is checked after every case, not only the byte total.
    EXPECT_TRUE(state.consistent());
    for (const Look& l : c.kept) EXPECT_TRUE(stored(state, l.kind, l.key)) << l.key;
    for (const Look& l : c.dropped) EXPECT_FALSE(stored(state, l.kind, l.key)) << l.key;
  }
}

// The x axis and both histograms are 100 bytes each, 300 in all, which is the whole budget. The
// older image and chart must go, and none of the three new parts may evict another.
TEST(StoreBudget, TheGraphPartsOfOneRequestNeverPushEachOtherOut) {
  State state(100, 300);
  put(state, {Kind::Image, 1, 100});
  put(state, {Kind::Chart, 2, 100});
  KeyedGraphParts parts;
  parts.x_axis = charged<core::AxisScale>(10, 100);
  for (std::uint64_t key : {11, 12}) {
    parts.histograms.push_back(
        {key, std::make_shared<core::LockedHistogram>(core::Histogram{}), 100});
  }
  state.insert_graph(std::move(parts));
  EXPECT_TRUE(state.get_graph_parts({{11, 12}, std::nullopt, 10, std::nullopt}));
  EXPECT_FALSE(stored(state, Kind::Image, 1));
  EXPECT_FALSE(stored(state, Kind::Chart, 2));
  EXPECT_EQ(state.stored_bytes(), 300u);
}

// A smoothing with `values` values and a kernel cache for `bandwidth`, whose charge grows with
// both.
std::shared_ptr<const core::Smoothing> smoothing_of(std::size_t values, std::uint32_t bandwidth) {
  return std::make_shared<const core::Smoothing>(
      core::Smoothing{std::vector<float>(values, 1.0f), core::KernelCache(bandwidth), bandwidth});
}

// A kept smoothing is charged like any entry and is the first to go when the
// budget needs its room; one that could never fit is not kept.
TEST(StoreBudget, KeptSmoothingsAreChargedAndDroppedForRoom) {
  const std::shared_ptr<const core::Smoothing> kept = smoothing_of(100, 4);
  const std::uint64_t charge = smoothing_charge(*kept);
  // The budget leaves room for the 100-byte histogram and this smoothing, with 200 bytes to spare.
  State state(100, charge + 300);
  put(state, {Kind::Histogram, 1, 100});
  state.keep_smoothing(1, kept);
  EXPECT_EQ(state.stored_bytes(), 100 + charge);
  // A kept smoothing is found only under the bandwidth it was made with.
  EXPECT_EQ(state.find_smoothing(1, 4), kept);
  EXPECT_EQ(state.find_smoothing(1, 5), nullptr) << "another bandwidth is made anew";

  // Keeping another bandwidth replaces it; the charge follows.
  const std::shared_ptr<const core::Smoothing> wider = smoothing_of(100, 5);
  state.keep_smoothing(1, wider);
  EXPECT_EQ(state.find_smoothing(1, 4), nullptr);
  // Only the new smoothing is charged; the old one's charge is removed when it is replaced.
  EXPECT_EQ(state.stored_bytes(), 100 + smoothing_charge(*wider));

  // The histogram is used after it: the smoothing is the oldest, and goes.
  ASSERT_TRUE(stored(state, Kind::Histogram, 1));
  // The chart needs room the smoothing holds. Once the smoothing is dropped, 100 + 250 = 350 bytes
  // are stored. That is under the budget, since any smoothing charge includes at least the
  // 256-byte entry overhead.
  put(state, {Kind::Chart, 2, 250});
  EXPECT_EQ(state.find_smoothing(1, 5), nullptr);
  EXPECT_TRUE(stored(state, Kind::Histogram, 1));
  EXPECT_EQ(state.stored_bytes(), 350u);
  EXPECT_TRUE(state.consistent());

  // Ten thousand values alone take more than the whole budget, so the smoothing is not kept and
  // the charged bytes do not move.
  state.keep_smoothing(7, smoothing_of(10'000, 2));
  EXPECT_EQ(state.find_smoothing(7, 2), nullptr);
  EXPECT_EQ(state.stored_bytes(), 350u);
}

// The process's peak resident size, which getrusage reports in kibibytes on Linux. Because it is a
// peak, a difference between two readings shows only how much the peak grew.
std::uint64_t peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

// A Config that differs from the default only in its store budget.
Config with_budget(std::uint64_t bytes) {
  Config config;
  config.store_bytes = bytes;
  return config;
}

// Handlers refuse what the whole budget could not hold, with 413 and nothing
// stored; a run-length upload is weighed before it is expanded.
TEST(StoreBudget, LargerThanTheWholeBudgetIsRefused) {
  // One mebibyte, the 1048576 bytes named in the expected message.
  const std::uint64_t budget = 1 << 20;
  auto state = State::create(100, budget);
  const std::uint64_t peak_before = peak_resident_kib();
  const struct {
    const char* body;
    unsigned status;
  } graphs[] = {
      // 8192 x 8192 bins from 65 bytes: 256 MiB, never allocated.
      {R"({"histograms":[{"histogram":[67108864,1],"res":8192}],"gates":[]})", 413},
      // Two halves that fit alone but not together.
      {R"({"histograms":[{"inner":[200000,1],"res":512},{"inner":[200000,2],"res":512}]})", 413},
      {R"({"histograms":[{"inner":[200000,1],"res":512}]})", 200},
      // A count of 1e30 is known to be larger than any budget before anything
      // is allocated.
      {R"({"histograms":[{"inner":[1e30,1],"res":8192}]})", 413},
  };
  for (const auto& g : graphs) {
    SCOPED_TRACE(g.body);
    auto request = core::decode_json<core::StoreGraphRequest>(g.body);
    ASSERT_TRUE(request);
    auto reply = testing::run_to_end(store_graph(with_budget(budget), state, std::move(*request)));
    // A reply carries its own status; an error is mapped to its status by status_of.
    const unsigned status = reply ? reply->status : status_of(reply.error());
    EXPECT_EQ(status, g.status);
    if (g.status == 413) {
      EXPECT_EQ(reply.error().kind, ServerErrorKind::StoreBudget);
      EXPECT_NE(to_string(reply.error()).find("budget of 1048576 bytes (PLOTFORGE_STORE_BYTES)"),
                std::string::npos)
          << to_string(reply.error());
    }
  }
  // The peak grew by less than 64 MiB, so the 256 MiB histogram was refused from its declared size
  // and never expanded.
  EXPECT_LT(peak_resident_kib() - peak_before, 64u * 1024) << "the 256 MiB were allocated";
  // After all the uploads, what the store holds still fits its budget.
  EXPECT_LE(testing::run_to_end([&]() -> boost::asio::awaitable<std::uint64_t> {
              co_return (co_await state->lock())->stored_bytes();
            }()),
            budget);

  core::StoreChartRequest chart{"c", {{"a", {"A", "red"}}}, {{"x"}, {"a"}, {{1}}, std::nullopt}};
  // The name alone takes at least budget + 1 heap bytes, so the chart's charge is over the budget
  // before anything else is counted.
  chart.name.assign(budget, 'n');
  auto refused = testing::run_to_end(store_chart(with_budget(budget), state, chart));
  ASSERT_FALSE(refused);
  EXPECT_EQ(status_of(refused.error()), 413u);

  core::StoreImagesRequest images;
  // A path of more than `budget` characters makes the image record alone too large to store.
  images.uris["a"] =
      core::JsonValue{core::JsonValue::Kind::String, "/x/" + std::string(budget, 'p') + ".png"};
  auto refused_images = testing::run_to_end(store_images(with_budget(budget), state, images));
  ASSERT_FALSE(refused_images);
  EXPECT_EQ(status_of(refused_images.error()), 413u);
}

// Inserts, lookups and evictions from many threads at once, against a budget
// that forces evictions all the time: every value found is the one filed
// under its key, and the charged bytes always add up and stay in the budget.
TEST(StoreBudget, ConcurrentUseKeepsTheLedger) {
  // Charges run from 300 to 1199 bytes, so only about 50 to 200 entries fit and evictions happen
  // all the time.
  constexpr std::uint64_t kBudget = 64 * 1000;
  State state(1000, kBudget);
  std::atomic<bool> broken{false};
  std::atomic<bool> done{false};
  // Checks the ledger over and over while the writers run, so a state that breaks it even briefly
  // is seen.
  std::thread auditor([&] {
    while (!done.load()) {
      if (!state.consistent()) broken = true;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < 4000; ++i) {
        // Keys overlap between threads, so entries are replaced as well.
        const std::uint64_t key = ((i * 8 + t) % 5000) * 0x9E3779B97F4A7C15ULL;
        // The decimal key is stored as the name, so any value found can be checked against the key
        // it was looked up under.
        const std::string name = std::to_string(key);
        if (i % 3 == 0) {
          core::ImageRecord record{name, "/p.png", "png"};
          state.insert_images(
              {key, std::make_shared<const core::ImageRecord>(record), 500 + key % 700});
        } else {
          core::StoreChartRequest chart;
          chart.name = name;
          state.insert_chart(
              {key, std::make_shared<const core::StoreChartRequest>(chart), 300 + key % 900});
        }
        // Probes the key just written and one other key. Whichever is found must carry its own
        // name, never a value filed under another key.
        for (const std::uint64_t probe : {key, key ^ std::uint64_t{0x9E3779B97F4A7C15ULL}}) {
          if (auto chart = state.get_chart(probe);
              chart && (*chart)->name != std::to_string(probe)) {
            broken = true;
          }
          if (auto image = state.get_image(probe);
              image && (*image)->name != std::to_string(probe)) {
            broken = true;
          }
        }
        // The total is read without any outside lock and must never exceed the budget, even in the
        // middle of other threads' evictions.
        if (state.stored_bytes() > kBudget) broken = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  done = true;
  auditor.join();
  EXPECT_FALSE(broken.load());
  EXPECT_TRUE(state.consistent());
  // More than half the budget is still in use at the end, so evictions drop only what is needed
  // and do not empty the store.
  EXPECT_GT(state.stored_bytes(), kBudget / 2);
}

}  // namespace
}  // namespace plotforge::server
