#include "graphics/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "png_fault.hpp"

namespace plotforge::graphics {
namespace {

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& encoded, std::uint32_t w,
                                 std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()));
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
  return decoded;
}

// Large images are filtered and deflated in strips on several threads; the
// joined stream must decode to the same pixels (flat areas, gradients and
// noise pick different row filters).
TEST(EncodePng, RoundTripsLargeImagesInStrips) {
  const std::uint32_t w = 700, h = 403;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = pixels.data() + (std::size_t{y} * w + x) * 4;
      if (y < 20) {
        std::memset(p, 0, 4);  // transparent rows repeat too
      } else if (y > 100 && y < 250) {
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y * 3);
      } else if (y >= 250) {
        noise = noise * 1664525u + 1013904223u;
        p[0] = static_cast<std::uint8_t>(noise >> 24);
        p[3] = static_cast<std::uint8_t>(noise >> 16);
      }
    }
  }
  auto encoded = encode_png(pixels, w, h);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(decode(*encoded, w, h), pixels);
  EXPECT_LT(encoded->size(), pixels.size() / 2);
}

std::vector<std::uint8_t> noisy_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Runs of repeated rows between noisy ones, as graph images have.
    pixels[i] = (i / (std::size_t{w} * 4)) % 3 == 0 ? static_cast<std::uint8_t>(seed >> 24) : 200;
  }
  return pixels;
}

// Strips are claimed by whichever thread comes first: with helpers on other
// threads, with helpers that never run, and with helpers that run only after
// the call returned (and the pixels are gone), the image is the same.
TEST(EncodePng, HelpersChangeNothingButSpeed) {
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{1, 70000}, {1284, 1284}, {4000, 17}, {333, 1001}};
  for (const Case& c : cases) {
    auto pixels = noisy_pixels(c.w, c.h, c.w * 31 + c.h);
    auto alone = encode_png(pixels, c.w, c.h);
    ASSERT_TRUE(alone.has_value()) << alone.error().message;
    EXPECT_EQ(decode(*alone, c.w, c.h), pixels) << c.w << "x" << c.h;

    std::vector<std::thread> threads;
    auto helped = encode_png(pixels, c.w, c.h, [&threads](std::function<void()> task) {
      threads.emplace_back(std::move(task));
    });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(helped.has_value());
    EXPECT_EQ(*helped, *alone) << c.w << "x" << c.h;

    std::vector<std::function<void()>> late;
    std::optional<std::vector<std::uint8_t>> copy(pixels);
    auto unhelped = encode_png(
        *copy, c.w, c.h, [&late](std::function<void()> task) { late.push_back(std::move(task)); });
    copy.reset();
    for (auto& task : late) task();
    ASSERT_TRUE(unhelped.has_value());
    EXPECT_EQ(*unhelped, *alone) << c.w << "x" << c.h;
  }
}

// A rendered graph (flat background, antialiased lines, text, a plot)
// decodes to exactly the pixels it was made from.
TEST(EncodePng, RoundTripsARenderedGraph) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, "src/testdata/graph_golden.png"));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  auto encoded = encode_png(pixels, image.width, image.height);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(decode(*encoded, image.width, image.height), pixels);
}

TEST(EncodePng, RoundTripsRgba) {
  const std::uint32_t w = 5, h = 3;
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto encoded = encode_png(pixels, w, h);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(decode(*encoded, w, h), pixels);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, encoded->data(), encoded->size()));
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(decoded, pixels);
  // Colour type 6 (RGBA), 8 bits, no interlacing, in the header chunk.
  EXPECT_EQ((*encoded)[24], 8);
  EXPECT_EQ((*encoded)[25], 6);
  EXPECT_EQ((*encoded)[28], 0);
}

TEST(EncodePng, RefusesSizesThatDoNotMatch) {
  std::vector<std::uint8_t> pixels(16);
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{0, 4}, {4, 0}, {2, 3}, {3, 1}, {0x80000000u, 1}};
  for (const Case& c : cases) {
    EXPECT_FALSE(encode_png(pixels, c.w, c.h).has_value()) << c.w << "x" << c.h;
  }
  EXPECT_TRUE(encode_png(pixels, 2, 2).has_value());
}

// Helpers on threads of their own, each task run the way a pool runs it:
// whatever it throws is recorded instead of ending the process.
struct TestPool {
  std::vector<std::thread> threads;
  std::atomic<int> escaped{0};

  SpreadWork spread() {
    return [this](std::function<void()> task) {
      threads.emplace_back([this, task = std::move(task)] {
        try {
          task();
        } catch (...) {
          escaped.fetch_add(1);
        }
      });
    };
  }
  ~TestPool() {
    for (std::thread& t : threads) t.join();
  }
};

// One-way signals between the encoding threads and the test.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;

  void raise() {
    std::lock_guard lock(mutex);
    set = true;
    changed.notify_all();
  }
  // Whether it was raised within `bound`.
  bool wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, [this] { return set; });
  }
};

struct StripHook {
  explicit StripHook(std::function<void(std::size_t)> hook) {
    png_fault::set_strip_hook(std::move(hook));
  }
  ~StripHook() { png_fault::set_strip_hook({}); }
};

// 512 x 512 pixels: four strips.
constexpr std::uint32_t kSide = 512;

// A strip that throws on a helper thread (an allocation failing, say) stays
// inside the helper's task, and the image fails as a value.
TEST(EncodePng, AStripThatFailsOnAHelperIsAnErrorNotAnEscapedException) {
  const std::thread::id caller = std::this_thread::get_id();
  Signal helper_started;
  StripHook hook([&](std::size_t) {
    if (std::this_thread::get_id() == caller) {
      // Leave a strip to the helpers.
      helper_started.wait_for(std::chrono::seconds(10));
      return;
    }
    helper_started.raise();
    throw std::bad_alloc();
  });
  auto pixels = noisy_pixels(kSide, kSide, 5);
  std::optional<core::Expected<std::vector<std::uint8_t>, PngError>> encoded;
  {
    TestPool pool;
    encoded.emplace(encode_png(pixels, kSide, kSide, pool.spread()));
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    EXPECT_EQ(pool.escaped.load(), 0);
  }
  ASSERT_FALSE(encoded->has_value());
  EXPECT_EQ(encoded->error().message, "out of memory");
}

// A strip that throws on the calling thread does not return (or unwind)
// before the helpers are done with the pixels, which the caller frees at
// once; a handing out of helpers that throws leaves their strips to the
// caller.
TEST(EncodePng, AFailureOnTheCallingThreadWaitsForTheHelpersReadingThePixels) {
  const std::thread::id caller = std::this_thread::get_id();
  Signal helper_started;
  Signal returned;
  std::atomic<bool> returned_while_reading{false};
  StripHook hook([&](std::size_t) {
    if (std::this_thread::get_id() == caller) {
      helper_started.wait_for(std::chrono::seconds(10));
      throw std::bad_alloc();
    }
    helper_started.raise();
    // The caller has failed by now; it must still be waiting for this strip.
    if (returned.wait_for(std::chrono::milliseconds(500))) returned_while_reading = true;
  });
  TestPool pool;
  auto pixels = std::make_unique<std::vector<std::uint8_t>>(noisy_pixels(kSide, kSide, 6));
  std::optional<core::Expected<std::vector<std::uint8_t>, PngError>> encoded;
  try {
    encoded.emplace(encode_png(*pixels, kSide, kSide, pool.spread()));
  } catch (...) {
  }
  pixels.reset();  // as the graph handler frees them
  returned.raise();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
  EXPECT_FALSE(returned_while_reading.load());
  EXPECT_EQ(pool.escaped.load(), 0);
  ASSERT_TRUE(encoded.has_value()) << "encode_png threw";
  ASSERT_FALSE(encoded->has_value());
  EXPECT_EQ(encoded->error().message, "out of memory");
}

TEST(EncodePng, HelpersThatCannotBeHandedOutLeaveTheirStripsToTheCaller) {
  auto pixels = noisy_pixels(kSide, kSide, 7);
  auto alone = encode_png(pixels, kSide, kSide);
  ASSERT_TRUE(alone.has_value()) << alone.error().message;
  TestPool pool;
  int handed = 0;
  SpreadWork one_then_fail = [&](std::function<void()> task) {
    if (handed++ > 0) throw std::bad_alloc();
    pool.spread()(std::move(task));
  };
  std::optional<core::Expected<std::vector<std::uint8_t>, PngError>> encoded;
  try {
    encoded.emplace(encode_png(pixels, kSide, kSide, one_then_fail));
  } catch (...) {
  }
  ASSERT_TRUE(encoded.has_value()) << "encode_png threw";
  ASSERT_TRUE(encoded->has_value()) << (*encoded).error().message;
  EXPECT_EQ(**encoded, *alone);
}

}  // namespace
}  // namespace plotforge::graphics
