#include "graphics/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include <png.h>
#include <zlib.h>

#include <core/palette.hpp>

#include "graphics/png.hpp"
#include "pipelines/pixel_probe.hpp"

namespace plotforge::graphics {
namespace {

using testing::near;
using testing::Pixel;
using testing::pixel_at;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

// Decodes `png` with libpng's full reader, which stops at the first chunk
// whose CRC is wrong (critical chunks: an error; ancillary ones: a warning,
// counted as one here), and walks every chunk checking its CRC itself.
// Empty when the image is sound; the first complaint otherwise.
std::string strict_png_fault(const std::vector<std::uint8_t>& png) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
    std::string fault;
  } reader{&png};
  png_structp read = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &reader,
      [](png_structp p, png_const_charp message) {
        static_cast<Reader*>(png_get_error_ptr(p))->fault = message;
        png_longjmp(p, 1);
      },
      [](png_structp p, png_const_charp message) {
        auto* r = static_cast<Reader*>(png_get_error_ptr(p));
        if (r->fault.empty()) r->fault = std::string("warning: ") + message;
      });
  png_infop info = png_create_info_struct(read);
  png_infop end = png_create_info_struct(read);
  png_set_read_fn(read, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + n > r->bytes->size()) png_error(p, "read past the end");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
  });
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(read)) == 0) {
    png_read_info(read, info);
    const png_uint_32 h = png_get_image_height(read, info);
    pixels.resize(std::size_t{png_get_rowbytes(read, info)} * h);
    for (png_uint_32 y = 0; y < h; ++y) {
      rows.push_back(pixels.data() + std::size_t{y} * png_get_rowbytes(read, info));
    }
    png_read_image(read, rows.data());
    png_read_end(read, end);
  }
  png_destroy_read_struct(&read, &info, &end);
  if (!reader.fault.empty()) return reader.fault;

  auto u32 = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
  };
  std::size_t at = 8;
  std::string last;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = u32(at);
    if (at + 12 + length > png.size()) return "chunk past the end";
    last.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uLong crc = crc32(0, &png[at + 4], 4 + length);
    if (crc != u32(at + 8 + length)) return last + ": CRC error";
    at += 12 + length;
  }
  if (at != png.size() || last != "IEND") return "does not end with IEND";
  return {};
}

class RenderGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log_ = new Log;
    auto backend =
        create_backend(parse_backend("vulkan"),
                       {.validation = true, .on_validation_message = [](std::string_view m) {
                          std::lock_guard lock(log_->mutex);
                          log_->messages.emplace_back(m);
                        }});
    ASSERT_TRUE(backend) << debug_string(backend.error());
    backend_ = new Backend(std::move(*backend));
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  void TearDown() override {
    std::lock_guard lock(log_->mutex);
    for (const std::string& m : log_->messages) ADD_FAILURE() << "validation: " << m;
    log_->messages.clear();
  }

  static core::SharedHistogram histogram(std::vector<float> values, std::uint32_t res) {
    auto h = core::Histogram::create(std::move(values), res, false);
    EXPECT_TRUE(h.has_value());
    return std::make_shared<core::LockedHistogram>(std::move(*h));
  }

  // A graph of scale 2 with one 32 x 32 plot, no axes: a 36 x 36 canvas with
  // the plot at (2, 2).
  static core::Graph graph_of(core::SharedHistogram h, std::uint8_t plot_type = 0) {
    core::GraphStyle style = core::GraphStyle::make_default();
    style.width = 32;
    style.height = 32;
    style.scale = 2;
    style.plot_offset = 2;
    style.plot_type = plot_type;
    style.point_colour = core::pack({0, 0, 255, 255});
    style.colours = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    core::Graph graph;
    graph.layers.push_back(core::PlotLayer::make(std::move(h), nullptr, nullptr, style));
    graph.scale = 2;
    graph.bin_divisor = graph.layers[0].histogram->histogram.res;
    graph.show_gates = true;
    return graph;
  }

  static std::vector<std::uint8_t> render_ok(const core::Graph& graph) {
    auto pixels = render_graph(*backend_, graph);
    EXPECT_TRUE(pixels.has_value()) << (pixels ? "" : debug_string(pixels.error()));
    auto [w, h] = canvas_pixels(graph);
    return pixels ? *pixels : std::vector<std::uint8_t>(std::size_t{w} * h * 4);
  }

  struct Log {
    std::mutex mutex;
    std::vector<std::string> messages;
  };
  static inline Log* log_ = nullptr;
  static inline Backend* backend_ = nullptr;
};

TEST_F(RenderGraphTest, FrameBackgroundAndPlot) {
  // Bottom half of a 2 x 2 histogram full: the last palette colour there.
  core::Graph graph = graph_of(histogram({0, 0, 5, 5}, 2));
  auto px = render_ok(graph);
  ASSERT_EQ(px.size(), 36u * 36 * 4);
  EXPECT_EQ(pixel_at(px, 36, 0, 10), kBlack);  // the frame: s wide, just outside the plot
  EXPECT_EQ(pixel_at(px, 36, 1, 10), kBlack);
  EXPECT_EQ(pixel_at(px, 36, 35, 30), kBlack);
  EXPECT_EQ(pixel_at(px, 36, 10, 10), kWhite);  // background where the plot draws nothing
  EXPECT_EQ(pixel_at(px, 36, 10, 30), (Pixel{0, 255, 0, 255}));
}

TEST_F(RenderGraphTest, TransparentBackgroundStaysTransparent) {
  core::Graph graph = graph_of(histogram({0, 0, 0, 0}, 2));
  graph.background_colour = "transparent";
  auto px = render_ok(graph);
  EXPECT_EQ(pixel_at(px, 36, 10, 10), kClear);
  EXPECT_EQ(pixel_at(px, 36, 0, 10), kBlack);
}

TEST_F(RenderGraphTest, EmptyHistogramsDrawOnlyTheFrame) {
  core::Graph graph = graph_of(std::make_shared<core::LockedHistogram>(core::Histogram{}));
  graph.bin_divisor = 256;
  auto px = render_ok(graph);
  EXPECT_EQ(pixel_at(px, 36, 18, 18), kWhite);
  EXPECT_EQ(pixel_at(px, 36, 0, 0), kBlack);
}

TEST_F(RenderGraphTest, GatesAndMarkerOverThePlot) {
  // A full dot plot of 32 x 32 bins on 32 x 32 pixels (one pixel per bin), a
  // rectangle gate over bins 4..28 and the marker at bin (20, 20).
  core::Graph graph = graph_of(histogram(std::vector<float>(32 * 32, 1.0f), 32), 2);
  core::GateSet set;
  set.gates.push_back({"Rectangle", {{4, 4}, {28, 28}}, 0, {0, 0}});
  set.res = 32;
  graph.gates = std::make_shared<core::GateSet>(set);
  graph.seeker_point = std::make_pair(32.0f - 20.0f, 20.0f);
  auto px = render_ok(graph);
  const Pixel blue{0, 0, 255, 255};
  EXPECT_EQ(pixel_at(px, 36, 4, 15), blue);    // the dot plot, left of the gate
  EXPECT_EQ(pixel_at(px, 36, 5, 15), kBlack);  // the gate's left edge at 2 + 4, 2 px wide
  EXPECT_EQ(pixel_at(px, 36, 6, 15), kBlack);
  EXPECT_EQ(pixel_at(px, 36, 10, 15), blue);
  // The marker ring around (22, 22): radius 6, stroke 8, #137BF1 at 0.9 over blue.
  const Pixel ring{17, 110, 242, 255};
  EXPECT_TRUE(near(pixel_at(px, 36, 28, 22), ring, 3)) << pixel_at(px, 36, 28, 22);
  EXPECT_TRUE(near(pixel_at(px, 36, 22, 16), ring, 3)) << pixel_at(px, 36, 22, 16);
  EXPECT_EQ(pixel_at(px, 36, 22, 22), blue);  // inside the ring
  EXPECT_EQ(pixel_at(px, 36, 0, 0), kBlack);  // the frame's corner
}

TEST_F(RenderGraphTest, AxesAndLabels) {
  core::Graph graph = graph_of(histogram({0, 0, 0, 0}, 2));
  core::AxisScale x;
  for (int i = 0; i < 256; ++i) x.values.push_back(i * 4.0);
  x.max = 1024;
  graph.x_axis = std::make_shared<core::AxisScale>(x);
  x.vertical = 1;
  graph.y_axis = std::make_shared<core::AxisScale>(x);
  graph.layers[0].style.width = graph.layers[0].style.height = 200;
  graph.layers[0].style.plot_offset = 2 + 80;
  graph.show_axes = true;
  auto [w, h] = canvas_pixels(graph);
  ASSERT_EQ(w, 284u);
  ASSERT_EQ(h, 284u);
  auto px = render_ok(graph);
  // Something dark below the plot (tick marks and label glyphs) and left of it.
  auto dark_in = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        if (pixel_at(px, w, x, y).a > 0 && pixel_at(px, w, x, y).r < 128) ++count;
    return count;
  };
  EXPECT_GT(dark_in(82, 216, 284, 240), 50);  // label glyphs below the ticks
  EXPECT_GT(dark_in(0, 0, 70, 200), 50);      // and left of the y ticks
  EXPECT_GT(backend_->glyph_pipeline != nullptr, 0);
}

// A small graph with both axes, their labels, a contour plot, a gate and the
// marker, against a reviewed image (testdata/graph_golden.png): every channel
// within a few levels.
TEST_F(RenderGraphTest, MatchesTheGoldenImage) {
  std::vector<float> values(48 * 48, 0.0f);
  for (int r = 0; r < 48; ++r) {
    for (int c = 0; c < 48; ++c) {
      values[r * 48 + c] =
          static_cast<float>(std::max(0, 400 - (r - 24) * (r - 24) - (c - 18) * (c - 18)));
    }
  }
  core::Graph graph = graph_of(histogram(values, 48), 4);
  graph.scale = 1;
  core::GraphStyle& style = graph.layers[0].style;
  style.scale = 1;
  style.width = style.height = 96;
  style.plot_offset = 1 + 40;
  style.contour_levels = 6;
  style.point_colour = core::pack({200, 30, 30, 255});
  core::AxisScale x;
  for (int i = 0; i < 48; ++i) x.values.push_back(i * 1024.0 / 48);
  x.max = 1024;
  graph.x_axis = std::make_shared<core::AxisScale>(x);
  x.vertical = 1;
  graph.y_axis = std::make_shared<core::AxisScale>(x);
  graph.show_axes = true;
  core::GateSet set;
  set.res = 48;
  set.gates.push_back({"polygon", {{6, 6}, {36, 9}, {21, 39}}, 0, {0, 0}});
  graph.gates = std::make_shared<core::GateSet>(set);
  graph.seeker_point = std::make_pair(48.0f - 10.0f, 38.0f);
  auto px = render_ok(graph);
  auto [w, h] = canvas_pixels(graph);
  ASSERT_EQ(w, 138u);

  // What was drawn, for review when the comparison fails.
  const std::string actual = ::testing::TempDir() + "graph_golden_actual.png";
  if (auto encoded = encode_png(px, w, h)) {
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()),
               static_cast<std::streamsize>(encoded->size()));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, "src/testdata/graph_golden.png"))
      << "drawn: " << actual;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> golden(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr));
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  std::size_t off = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (!near(pixel_at(px, w, x, y), pixel_at(golden, w, x, y), 4)) ++off;
    }
  }
  EXPECT_EQ(off, 0u) << "drawn: " << actual;
}

// Every plot type's image passes a strict PNG reader: every chunk's CRC is
// right, IEND's too (a graph is what browsers and image tools are given).
TEST_F(RenderGraphTest, EveryPlotTypeEncodesToASoundPng) {
  for (std::uint8_t plot_type = 0; plot_type <= 4; ++plot_type) {
    // A histogram plot (3) draws one row of bins; the others a square.
    const std::size_t bins = plot_type == 3 ? 16 : 16 * 16;
    std::vector<float> values(bins);
    for (std::size_t i = 0; i < bins; ++i) values[i] = static_cast<float>((i * 7) % 23);
    core::Graph graph = graph_of(histogram(values, 16), plot_type);
    if (plot_type == 4) graph.layers[0].style.contour_levels = 5;
    auto px = render_ok(graph);
    auto [w, h] = canvas_pixels(graph);
    auto encoded = encode_png(px, w, h);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
    EXPECT_EQ(strict_png_fault(*encoded), "") << "plot type " << int{plot_type};
  }
}

TEST_F(RenderGraphTest, ErrorsLeaveTheBackendUsable) {
  core::Graph zero = graph_of(histogram({1, 2, 3, 4}, 2));
  zero.scale = 0;
  zero.layers[0].style.width = 0;
  auto refused = render_graph(*backend_, zero);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      to_string(refused.error()),
      "Graphics Error: Gfx Error: Invalid Texture Dimensions: 0x32. Must be greater than 0 and "
      "less than 8192x8192");

  core::Graph mismatch = graph_of(histogram({1, 2, 3, 4}, 2));
  mismatch.layers.push_back(mismatch.layers[0]);
  auto bad = histogram({1, 2, 3, 4}, 2);
  bad->histogram.res = 3;
  mismatch.layers[1].histogram = bad;
  auto failed = render_graph(*backend_, mismatch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(to_string(failed.error()),
            "Graphics Error: Histogram Length: 4 does not Match its Resolution: 3");

  auto px = render_ok(graph_of(histogram({0, 0, 5, 5}, 2)));
  EXPECT_EQ(pixel_at(px, 36, 10, 30), (Pixel{0, 255, 0, 255}));
}

}  // namespace
}  // namespace plotforge::graphics
