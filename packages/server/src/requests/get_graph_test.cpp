#include "requests/get_graph.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>
#include <time.h>

#include <thread>

#include <core/palette.hpp>
#include <graphics/backend.hpp>

#include "requests/get_graph_options.hpp"
#include "requests/handler_testing.hpp"
#include "requests/store_graph.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {
namespace {

core::GetGraphRequest query(std::string text) {
  auto r = core::read_graph_query(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : core::GetGraphRequest{};
}

TEST(GraphOptions, PlotTypesAndPalettes) {
  const struct {
    const char* text;
    int plot_type;  // -1: "Invalid plot type"
  } types[] = {
      {"Contour", 4}, {"HISTOGRAM", 3}, {"D\u039FTPLOT", -1},  // Greek capital omicron
      {"foo", -1},    {" contour", -1},
  };
  for (const auto& c : types) {
    auto got = parse_plot_type(c.text);
    if (c.plot_type < 0) {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(to_string(got.error()), "Request Error: Invalid plot type");
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.plot_type) << c.text;
    }
  }
  const struct {
    const char* text;
    int palette;
  } palettes[] = {
      {"Viridis", 13},
      {" viridis", 2},
      {"blues", 0},
      {"YELLOWORANGEBROWN", 14},
      {"BRENMAR\u212ACLASSIC", 2},
      {"\u0130nferno", 2},  // "i" + U+0307 is not "i"
  };
  for (const auto& c : palettes) EXPECT_EQ(parse_color_map(c.text), c.palette) << c.text;
}

TEST(GraphOptions, ListsExpandWithTheirDefaults) {
  auto styles = expand_graph_options(query("ids=a&plot_types=contour,foo&point_colors=red,xyz&"
                                           "smoothing=500,abc&contour_levels=,5000"),
                                     3);
  ASSERT_EQ(styles.size(), 3u);
  EXPECT_EQ(styles[0].plot_type, 4);
  EXPECT_EQ(styles[0].contour_levels, 50u);  // an empty entry does not read: 50
  EXPECT_EQ(styles[1].plot_type, 0);
  EXPECT_FALSE(styles[1].contour_levels.has_value());
  EXPECT_EQ(styles[0].point_colour, core::pack({255, 0, 0, 255}));
  EXPECT_EQ(styles[1].point_colour, core::pack({255, 255, 255, 255}));
  EXPECT_EQ(styles[2].point_colour, core::pack({0, 0, 255, 255}));
  EXPECT_EQ(styles[0].smoothing, 208u);
  EXPECT_EQ(styles[1].smoothing, 0u);
  EXPECT_EQ(styles[2].colours, core::palette_colours(2));

  auto many = expand_graph_options(query("ids=a&plot_types=contour&contour_levels=4000000000"), 1);
  EXPECT_EQ(many[0].contour_levels, 4000000000u);
}

TEST(GraphOptions, SizesScaleAndSaturate) {
  struct Case {
    const char* query;
    float scale;
    std::uint32_t width;
    float offset;
  } cases[] = {
      {"ids=a&width=300", 2, 600, 2},
      {"ids=a&pixel_ratio=1.2", 2, 512, 2},
      {"ids=a&pixel_ratio=-3", 3, 768, 3},
      {"ids=a&pixel_ratio=0", 0, 0, 0},
      {"ids=a&show_axes=true&pixel_ratio=1", 1, 256, 41},
      // Outside sizes saturate instead of wrapping; the renderer then refuses
      // the canvas before allocating anything.
      {"ids=a&width=4294967295", 2, 4294967295u, 2},
      {"ids=a&pixel_ratio=inf", INFINITY, 4294967295u, INFINITY},
  };
  for (const Case& c : cases) {
    auto styles = expand_graph_options(query(c.query), 1);
    EXPECT_EQ(styles[0].scale, c.scale) << c.query;
    EXPECT_EQ(styles[0].width, c.width) << c.query;
    EXPECT_EQ(styles[0].plot_offset, c.offset) << c.query;
  }
}

TEST(GraphOptions, SeekerLocation) {
  EXPECT_EQ(parse_seeker_location(query("ids=a&seeker_location=10,20"), 256),
            std::pair(236.0f, 10.0f));
  EXPECT_EQ(parse_seeker_location(query("ids=a&seeker_location=10"), 256),
            std::pair(256.0f, 10.0f));
  EXPECT_EQ(parse_seeker_location(query("ids=a&seeker_location=x,1e1"), 64),
            std::pair(54.0f, 0.0f));
  // The query's number syntax: a bare fraction reads, a "+" alone does not.
  EXPECT_EQ(parse_seeker_location(query("ids=a&seeker_location=.5,%2B,1e40"), 64),
            std::pair(64.0f, 0.5f));
  EXPECT_FALSE(parse_seeker_location(query("ids=a"), 256).has_value());
}

TEST(GraphOptions, IdentifiersGiveKeys) {
  std::uint64_t h[] = {11, 22};
  auto ids = object_id::encode_graph_ids(h, 0, 5, 6);
  auto keys = parse_graph_ids(ids[0] + "," + ids[1]);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->histograms, (std::vector<std::uint64_t>{11, 22}));
  EXPECT_EQ(keys->gates, std::nullopt);
  EXPECT_EQ(keys->x_axis, 5u);
  EXPECT_EQ(keys->y_axis, 6u);
  for (std::string bad : {ids[0] + ",", std::string(""), std::string("abc")}) {
    auto failed = parse_graph_ids(bad);
    ASSERT_FALSE(failed.has_value()) << bad;
    EXPECT_EQ(failed.error().kind, ServerErrorKind::Base64) << bad;
  }
}

// The handler end to end, on the GPU.
class GetGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto backend = graphics::create_backend(graphics::parse_backend("vulkan"));
    ASSERT_TRUE(backend) << graphics::debug_string(backend.error());
    renderer_.backend = std::make_shared<AsyncMutex<graphics::Backend>>(std::move(*backend));
    // No bound on the expected wait: under a sanitizer the concurrent test's
    // two dozen renders would be expected to take longer than the line's 30 s.
    renderer_.workers = std::make_shared<RenderWorkers>(
        2, RenderLineBounds{.max_expected_wait = std::chrono::hours(24)});
  }
  static void TearDownTestSuite() { renderer_ = {}; }

  // Two stored histograms (a 2D one of res 64 and a 1D one of res 64) with
  // linear axes and a gate; their graph identifiers.
  std::vector<std::string> store() {
    core::StoreGraphRequest r;
    std::vector<float> two(64 * 64), one(64);
    for (int i = 0; i < 64 * 64; ++i) two[i] = static_cast<float>((i * 7919) % 23);
    for (int i = 0; i < 64; ++i) one[i] = static_cast<float>(i % 17);
    r.histograms.push_back({two, 64, false});
    r.histograms.push_back({one, 64, false});
    std::vector<double> table;
    for (int i = 0; i < 64; ++i) table.push_back(i * 16.0);
    r.x_axis = core::Parameter{{"linear", table, 0.0, 1024.0}};
    r.y_axis = core::Parameter{{"linear", table, 0.0, 20.0}};
    r.gates =
        std::vector<core::RequestGate>{{{0, 0}, "polygon", {{{5, 5}, {40, 10}, {20, 50}}, 0}}};
    auto reply = testing::run_to_end(store_graph(Config{}, state_, r));
    EXPECT_TRUE(reply.has_value());
    std::vector<std::string> ids;
    const std::string& body = reply->body;
    for (std::size_t at = body.find("\"", body.find('[')); at < body.find(']');
         at = body.find('"', at + 1)) {
      std::size_t close = body.find('"', at + 1);
      ids.push_back(body.substr(at + 1, close - at - 1));
      at = close;
    }
    return ids;
  }

  // One stored res x res histogram of `values`; its graph identifier.
  std::string store_one(std::uint32_t res, std::vector<float> values) {
    core::StoreGraphRequest r;
    r.histograms.push_back({std::move(values), res, false});
    auto reply = testing::run_to_end(store_graph(Config{}, state_, r));
    EXPECT_TRUE(reply.has_value());
    const std::string& body = reply->body;
    const std::size_t open = body.find("[\"") + 2;
    return body.substr(open, body.find('"', open) - open);
  }

  HandlerResult get(std::string q, GraphRenderer renderer = renderer_) {
    return testing::run_to_end(get_graph(std::move(q), state_, std::move(renderer)));
  }

  static std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& body) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, body.data(), body.size())) return {0, 0};
    png_image_free(&image);
    return {image.width, image.height};
  }

  SharedState state_ = State::create(1000);
  static inline GraphRenderer renderer_;
};

TEST_F(GetGraphTest, AnswersAPngOfTheCanvasSize) {
  auto ids = store();
  ASSERT_EQ(ids.size(), 2u);
  struct Case {
    std::string query;
    std::uint32_t width, height;
  } cases[] = {
      {"ids=" + ids[0] + "&width=100&height=80", 204, 164},
      {"ids=" + ids[0] + "&show_axes=true&pixel_ratio=1&color_palettes=viridis", 298, 298},
      {"ids=" + ids[0] + "&plot_types=contour&smoothing=3&seeker_location=10,20", 516, 516},
      {"ids=" + ids[1] + "&plot_types=histogram&show_axes=true&width=50&height=50", 184, 184},
      {"ids=" + ids[0] + "," + ids[1] + "&plot_types=dotplot,histogram&background_color=nonsense",
       516, 516},
  };
  for (const Case& c : cases) {
    auto reply = get(c.query);
    ASSERT_TRUE(reply.has_value()) << c.query << ": " << to_string(reply.error());
    EXPECT_EQ(reply->status, 200u);
    const Headers want_headers = {{"cache-control", "max-age=604800, immutable"},
                                  {"content-type", "image/png"}};
    EXPECT_EQ(reply->headers, want_headers);
    EXPECT_EQ(png_size(reply->body), std::pair(c.width, c.height)) << c.query;
  }
}

TEST_F(GetGraphTest, Refusals) {
  auto ids = store();
  const std::string unknown =
      object_id::encode_graph_ids(std::vector<std::uint64_t>{12345}, 0, 0, 0)[0];
  struct Case {
    std::string query;
    unsigned status;
    std::string text;
  } cases[] = {
      {"width=3", 400, "QueryText Error: missing field `ids`"},
      {"ids=" + ids[0] + ",", 400, ""},
      {"ids=" + ids[0] + "," + unknown, 404, "Cache Error: histogram Not found in Cache"},
      {"ids=" + ids[0] + "&pixel_ratio=0", 500,
       "Graphics Error: Graphics Error: Gfx Error: Invalid Texture Dimensions: 0x0. Must be "
       "greater "
       "than 0 and less than 8192x8192"},
      {"ids=" + ids[0] + "&width=4294967295", 500, ""},
  };
  for (const Case& c : cases) {
    auto reply = get(c.query);
    ASSERT_FALSE(reply.has_value()) << c.query;
    EXPECT_EQ(status_of(reply.error()), c.status) << c.query;
    if (!c.text.empty()) {
      EXPECT_EQ(to_string(reply.error()), c.text) << c.query;
    }
  }
}

// A request whose client leaves while it waits for the Backend lock is
// dropped when its turn comes instead of rendering (8000 x 8000 here) for
// nobody; one whose client stays is rendered.
TEST_F(GetGraphTest, AbandonedWhileQueuedIsNotRendered) {
  auto ids = store();
  namespace asio = boost::asio;
  asio::io_context io;
  auto left = std::make_shared<std::atomic<bool>>(false);
  auto stays = std::make_shared<std::atomic<bool>>(false);
  std::optional<HandlerResult> big, small;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto held = co_await renderer_.backend->lock();
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
              big = co_await get_graph("ids=" + ids[0] + "&width=4000&height=4000", state_,
                                       renderer_, left);
            },
            asio::detached);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
              small = co_await get_graph("ids=" + ids[0] + "&width=10&height=10", state_, renderer_,
                                         stays);
            },
            asio::detached);
        asio::steady_timer queued(io, std::chrono::milliseconds(50));
        co_await queued.async_wait(asio::use_awaitable);
        left->store(true);
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(big && small);
  ASSERT_TRUE(big->has_value()) << to_string(big->error());
  EXPECT_EQ((*big)->status, 503u);
  EXPECT_TRUE((*big)->body.empty());
  ASSERT_TRUE(small->has_value()) << to_string(small->error());
  EXPECT_EQ((*small)->status, 200u);
  EXPECT_EQ(png_size((*small)->body), std::pair(24u, 24u));
}

TEST_F(GetGraphTest, ConcurrentRequestsGiveTheSequentialBytes) {
  auto ids = store();
  std::vector<std::string> queries = {
      "ids=" + ids[0] + "&show_axes=true",
      "ids=" + ids[1] + "&plot_types=histogram&show_axes=true",
      "ids=" + ids[0] + "&plot_types=contour&smoothing=2",
      "ids=" + ids[0] + "," + ids[0] + "&plot_types=pseudocolor,contour",
  };
  std::vector<std::string> sequential;
  for (const std::string& q : queries) {
    auto reply = get(q);
    ASSERT_TRUE(reply.has_value()) << to_string(reply.error());
    sequential.push_back(reply->body);
  }
  // Outlives the test: a render worker that posts a completion back may still
  // be inside that post when the last future is ready.
  static boost::asio::thread_pool pool(6);
  std::vector<std::future<std::optional<HandlerResult>>> futures;
  for (int round = 0; round < 6; ++round) {
    for (const std::string& q : queries) {
      futures.push_back(boost::asio::co_spawn(
          pool,
          [this, q]() -> boost::asio::awaitable<std::optional<HandlerResult>> {
            co_return co_await get_graph(q, state_, renderer_);
          },
          boost::asio::use_future));
    }
  }
  for (std::size_t i = 0; i < futures.size(); ++i) {
    HandlerResult reply = *futures[i].get();
    ASSERT_TRUE(reply.has_value()) << to_string(reply.error());
    EXPECT_EQ(reply->body, sequential[i % queries.size()]) << "request " << i;
  }
}

// Layers that name one histogram with different smoothings are all drawn
// with the later one: one smoothing per histogram, shared by its layers. A
// single event spreads wider with 3 than with 1, and zero bins are not
// drawn, so a layer smoothed with 3 under one with 1 would show around it.
TEST_F(GetGraphTest, LayersOfOneHistogramShareItsLaterSmoothing) {
  std::vector<float> values(32 * 32, 0.0f);
  values[16 * 32 + 16] = 1.0f;
  const std::string h = store_one(32, values);
  auto body = [&](const std::string& smoothing) {
    auto reply = get("ids=" + h + "," + h + "&smoothing=" + smoothing + "&width=32&height=32");
    EXPECT_TRUE(reply.has_value()) << to_string(reply.error());
    return reply ? reply->body : std::string();
  };
  const std::string later_one = body("3,1");
  EXPECT_EQ(later_one, body("1,1"));
  EXPECT_NE(later_one, body("3,3"));
  // The latest smoothing (3, of the last request) is kept for the next one.
  auto key = object_id::decode_key(h);
  ASSERT_TRUE(key);
  auto kept = testing::run_to_end([&]() -> boost::asio::awaitable<bool> {
    co_return (co_await state_->lock())->find_smoothing(*key, 3) != nullptr;
  }());
  EXPECT_TRUE(kept);
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The smoothing of an abandoned request stops: measured in the CPU time the
// request burns once its flag is up, against the many CPU-seconds of the
// whole smoothing (a 512 x 512 grid of single events at the largest
// bandwidth). Counted from the raise, not from the request's start, so that a
// raiser thread woken late on a loaded machine does not count as a slow stop.
TEST_F(GetGraphTest, AbandonedSmoothingStops) {
  const std::string h = store_one(512, std::vector<float>(512 * 512, 1.0f));
  auto key = object_id::decode_key(h);
  ASSERT_TRUE(key);
  const std::string query = "ids=" + h + "&smoothing=208&width=16&height=16";
  for (int raised_after_ms : {0, 50}) {
    SCOPED_TRACE(raised_after_ms);
    auto left = std::make_shared<std::atomic<bool>>(raised_after_ms == 0);
    double raised_at = process_cpu_seconds();
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(raised_after_ms));
      left->store(true);
      raised_at = process_cpu_seconds();
    });
    auto reply = testing::run_to_end(get_graph(query, state_, renderer_, left));
    raiser.join();
    EXPECT_LT(process_cpu_seconds() - raised_at, 1.0);
    ASSERT_TRUE(reply.has_value()) << to_string(reply.error());
    EXPECT_EQ(reply->status, 503u);
    auto kept = testing::run_to_end([&]() -> boost::asio::awaitable<bool> {
      co_return (co_await state_->lock())->find_smoothing(*key, 208) != nullptr;
    }());
    EXPECT_FALSE(kept) << "a stopped smoothing is never kept";
  }
}

// What a render will hold is charged before it is made: more than the whole
// work budget is 413 at once, no room within the wait is 503, and the
// encoded image stays charged until its reply is gone.
TEST_F(GetGraphTest, RendersAreChargedToTheWorkLedger) {
  auto ids = store();
  const std::string query = "ids=" + ids[0] + "&width=100&height=80";  // 204 x 164 pixels
  GraphRenderer small = renderer_;
  small.work = WorkLedger::create(64 * 1024);
  auto refused = get(query, small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServerErrorKind::WorkBudget);
  EXPECT_EQ(status_of(refused.error()), 413u);

  GraphRenderer busy = renderer_;
  busy.work = WorkLedger::create(8 << 20, std::chrono::milliseconds(50));
  std::optional<WorkLease> taken;
  testing::run_to_end([&]() -> boost::asio::awaitable<bool> {
    taken.emplace(std::move(*co_await busy.work->charge(8 << 20)));
    co_return true;
  }());
  auto waited = get(query, busy);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, ServerErrorKind::WorkBusy);
  EXPECT_EQ(status_of(waited.error()), 503u);
  EXPECT_EQ(busy.work->waiting(), 0u);

  taken.reset();
  auto served = get(query, busy);
  ASSERT_TRUE(served.has_value()) << to_string(served.error());
  EXPECT_EQ(busy.work->in_use(), served->body.size());
  served = core::fail(ServerError::request("dropped"));
  EXPECT_EQ(busy.work->in_use(), 0u);
}

std::uint64_t peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) / 1024;
}

// A histogram named again without smoothing costs no further copy of its
// values: its layers share one level texture and its upload (32 MiB for a
// 2048 x 2048 histogram; eight layers held eight of them before).
TEST_F(GetGraphTest, ARepeatedIdCostsNoCopyOfItsValues) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory grows with every allocation";
#endif
  std::vector<float> values(std::size_t{2048} * 2048);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7);
  const std::string h = store_one(2048, std::move(values));
  std::string ids = h;
  for (int i = 1; i < 8; ++i) ids += "," + h;
  ASSERT_TRUE(get("ids=" + h + "&width=64&height=64"));  // the device's own first allocations
  const std::uint64_t before = peak_resident_mib();
  auto reply = get("ids=" + ids + "&width=64&height=64");
  ASSERT_TRUE(reply.has_value()) << to_string(reply.error());
  EXPECT_LT(peak_resident_mib() - before, 100u);
}

}  // namespace
}  // namespace plotforge::server
