// The graph road without HTTP: render_graph and PNG encoding of the graphs of
// bench/graph.py (a 256 x 256 pseudocolour plot with biexponential axes and
// three gates, and a 256-bin univariate plot; 600 x 600 at pixel ratio 2, with
// axes), timed apart so the share of PNG encoding shows.
// Usage: bench_graph [iterations]; NOSPREAD=1 encodes each image on one thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <core/graph.hpp>
#include <core/palette.hpp>
#include <graphics/backend.hpp>
#include <graphics/png.hpp>
#include <graphics/render.hpp>

namespace {

using namespace plotforge;
using Clock = std::chrono::steady_clock;

// Bins per axis: 256 for the univariate plot and 256x256 for the pseudocolour plot.
constexpr int kRes = 256;

// Spaces 256 values evenly in asinh(v/100) and maps them back with sinh*100, so they run from
// -1000 to 262144, close together near zero and wide apart at the top.
std::vector<double> biex_table() {
  std::vector<double> t;
  const double w = 100, lo = std::asinh(-1000 / w), hi = std::asinh(262144 / w);
  for (int i = 0; i < kRes; ++i) t.push_back(std::sinh(lo + (hi - lo) * i / (kRes - 1)) * w);
  return t;
}

// Draws three Gaussian populations (180,000 draws with seed 7) and drops those outside 0..255. The
// row is flipped, so a larger y goes to a smaller row index. The univariate plot draws y as well,
// so it uses the same sequence of draws.
core::SharedHistogram make_histogram(bool two) {
  std::mt19937 rng(7);
  std::vector<float> v(two ? kRes * kRes : kRes, 0.0f);
  struct Pop {
    double mx, my, sx, sy;
    int n;
  } pops[] = {{70, 60, 14, 10, 60000}, {170, 150, 18, 22, 90000}, {120, 200, 10, 12, 30000}};
  for (const Pop& p : pops) {
    std::normal_distribution<double> x(p.mx, p.sx), y(p.my, p.sy);
    for (int i = 0; i < p.n; ++i) {
      int c = static_cast<int>(x(rng)), r = kRes - 1 - static_cast<int>(y(rng));
      if (c < 0 || c >= kRes || r < 0 || r >= kRes) continue;
      // Row-major index r*256 + c for the bivariate plot; the univariate plot counts by column
      // only.
      v[two ? r * kRes + c : c] += 1.0f;
    }
  }
  auto h = core::Histogram::create(std::move(v), kRes, false);
  return std::make_shared<core::LockedHistogram>(std::move(*h));
}

// A 1200-pixel canvas at scale 2 (600 logical) with an offset of 82 and palette 13. Plot type 0 is
// used for the bivariate graph and 3 for the univariate one.
core::Graph make_graph(bool two) {
  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = style.height = 1200;
  style.scale = 2;
  style.plot_offset = 2 + 80;
  style.plot_type = two ? 0 : 3;
  style.colours = core::palette_colours(13);
  auto h = make_histogram(two);
  float top = 0;
  // The highest bin count sets the univariate y axis, with 10% headroom.
  for (float x : h->histogram.values) top = std::max(top, x);
  core::AxisScale x{core::AxisKind::Biex, biex_table(), 0, 1024, 0};
  // y starts as a copy of the biexponential x axis and is then marked vertical.
  core::AxisScale y = x;
  y.vertical = 1;
  if (!two) {
    y.kind = core::AxisKind::Linear;
    y.max = top * 1.1;
    y.values.clear();
    // 256 linear values from 0 to 1.1*top.
    for (int i = 0; i < kRes; ++i) y.values.push_back(y.max * i / (kRes - 1));
  }
  core::Graph g;
  g.layers.push_back(core::PlotLayer::make(h, std::make_shared<core::AxisScale>(x),
                                           std::make_shared<core::AxisScale>(y), style));
  // The graph's axes are the same shared objects the layer holds.
  g.x_axis = g.layers[0].x_axis;
  g.y_axis = g.layers[0].y_axis;
  g.scale = 2;
  g.bin_divisor = kRes;
  g.show_axes = true;
  g.show_gates = true;
  if (two) {
    core::GateSet set;
    // The gate coordinates below are read on the 256-bin grid that res gives.
    set.res = kRes;
    set.gates.push_back({"polygon", {{40, 170}, {110, 160}, {105, 230}, {45, 225}}, 0, {0, 0}});
    set.gates.push_back({"rectangle", {{135, 60}, {215, 140}}, 0, {0, 0}});
    set.gates.push_back({"ellipse", {{100, 40}, {140, 70}}, 30, {0, 0}});
    g.gates = std::make_shared<core::GateSet>(set);
  }
  return g;
}

// Takes a copy, sorts it and returns the upper middle; 40 values give index 20. At least one value
// is needed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // At least one iteration, so each median has data.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  auto backend = graphics::create_backend(graphics::parse_backend("vulkan"));
  if (!backend) {
    std::fprintf(stderr, "%s\n", graphics::debug_string(backend.error()).c_str());
    return 1;
  }
  std::printf("%-12s %12s %12s %10s\n", "plot", "render", "png", "png share");
  for (bool two : {true, false}) {
    core::Graph graph = make_graph(two);
    auto [w, h] = graphics::canvas_pixels(graph);
    std::vector<double> render_ms, png_ms;
    // Two extra passes run first and are dropped after their PNG encoding.
    for (int i = 0; i < iterations + 2; ++i) {
      auto t0 = Clock::now();
      auto pixels = graphics::render_graph(*backend, graph);
      auto t1 = Clock::now();
      if (!pixels) {
        std::fprintf(stderr, "%s\n", graphics::debug_string(pixels.error()).c_str());
        return 1;
      }
      // Helpers on threads of their own, as the service's encoding threads would be.
      graphics::SpreadWork spread;
      // With NOSPREAD set, spread stays empty and each image is encoded on the calling thread.
      if (!std::getenv("NOSPREAD"))
        spread = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
      auto png = graphics::encode_png(*pixels, w, h, spread);
      auto t2 = Clock::now();
      // Skipped only after the encode, so the warm-up passes also warm the PNG path.
      if (i < 2) continue;  // the first renders fill the glyph cache
      render_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      png_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    double r = median(render_ms), p = median(png_ms);
    // The share is png/(render+png); a 3 ms render and a 1 ms encode give 25%.
    std::printf("%-12s %10.2fms %10.2fms %9.1f%%\n", two ? "pseudocolor" : "univariate", r, p,
                100.0 * p / (r + p));
  }
  return 0;
}
