// Resident memory over many graph renders (not a test): after a warm-up, a
// long run of mixed plot types, canvas sizes and smoothing bandwidths, with
// the process's resident set and its count of anonymous executable mappings
// (code the GPU driver compiled) before and after. A render that leaves
// something behind shows as growth in both.
// Usage: bench_graph_memory [renders] [warm-up renders]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <core/graph.hpp>
#include <core/palette.hpp>
#include <graphics/backend.hpp>
#include <graphics/render.hpp>

namespace {

using namespace plotforge;

// One sample of the process's memory: resident set in kB and a count of anonymous executable
// mappings.
struct Footprint {
  long resident_kb = 0;
  int executable_mappings = 0;  // anonymous, executable: driver-compiled code
};

// Reads the number after "VmRSS:" (atol skips the spaces and stops at " kB") and counts the lines
// of the maps file whose permissions have 'x' third and which have no path field. Linux only;
// unreadable files leave both at zero.
Footprint footprint() {
  Footprint f;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.resident_kb = std::atol(line.c_str() + 6);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode >> path;
    // Permissions look like "r-xp"; index 2 is the execute flag.
    if (perms.size() > 2 && perms[2] == 'x' && path.empty()) ++f.executable_mappings;
  }
  return f;
}

// 40000 draws from one Gaussian centred at 45% (x) and 55% (y) of res, with draws out of range
// dropped and no flip of rows. The seed is passed in, so each resolution gets its own histogram.
core::SharedHistogram make_histogram(std::uint32_t res, bool two, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> x(res * 0.45, res * 0.12), y(res * 0.55, res * 0.1);
  std::vector<float> v(two ? res * res : res, 0.0f);
  for (int i = 0; i < 40000; ++i) {
    int c = static_cast<int>(x(rng)), r = static_cast<int>(y(rng));
    if (c < 0 || c >= static_cast<int>(res) || r < 0 || r >= static_cast<int>(res)) continue;
    v[two ? r * res + c : c] += 1.0f;
  }
  auto h = core::Histogram::create(std::move(v), res, false);
  return std::make_shared<core::LockedHistogram>(std::move(*h));
}

// 256 values from 0 to max inclusive; max 1024 gives steps of about 4.016.
core::SharedAxis linear_axis(double max, bool vertical) {
  core::AxisScale axis{core::AxisKind::Linear, {}, 0, max, vertical ? 1 : 0};
  for (int i = 0; i < 256; ++i) axis.values.push_back(max * i / 255);
  return std::make_shared<core::AxisScale>(axis);
}

// Render number i of the run: plot type, size, smoothing and palette vary.
core::Graph make_graph(std::uint32_t i, const std::vector<core::SharedHistogram>& two,
                       const std::vector<core::SharedHistogram>& one) {
  // Parameters cycle with i: type i%5, size every 5 renders over four sizes, scale 1 or 2 every 20
  // renders, axes when i/3 is even. For i = 27: type 2, size 256, scale 2, no axes.
  const std::uint8_t plot_type = static_cast<std::uint8_t>(i % 5);
  const bool univariate = plot_type == 3;
  const std::uint32_t sizes[] = {128, 256, 300, 512};
  const std::uint32_t logical = sizes[(i / 5) % 4];
  const float scale = (i / 20) % 2 == 0 ? 1.0f : 2.0f;
  const bool axes = (i / 3) % 2 == 0;
  // Room for the axes, in pixels, only when axes are shown.
  const float band = axes ? 40 * scale : 0;

  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = style.height = static_cast<std::uint32_t>(logical * scale);
  style.scale = scale;
  style.plot_offset = scale + band;
  style.plot_type = plot_type;
  style.colours = core::palette_colours(static_cast<std::uint8_t>(i % 16));
  // Smoothing is 0 when (i/7)%3 is 0, otherwise 3, 6, 9 or 12 from i%4; i = 10 gives 9.
  style.smoothing = (i / 7) % 3 == 0 ? 0 : (i % 4 + 1) * 3;
  // Only plot type 4 sets contour levels: 0, or 10..49.
  if (plot_type == 4) style.contour_levels = (i / 5) % 3 == 0 ? 0 : 10 + i % 40;

  const auto& pool = univariate ? one : two;
  // Each pool has three histograms, picked by i%3.
  core::SharedHistogram histogram = pool[i % pool.size()];
  std::shared_ptr<const core::Smoothing> smoothed;
  if (style.smoothing != 0) {
    // The histograms are shared by every graph; their lock is held while smoothing.
    std::unique_lock lock(histogram->lock);
    smoothed = histogram->histogram.smooth(style.smoothing);
  }
  const std::uint32_t res = histogram->histogram.res;
  core::SharedAxis x = linear_axis(res * 4.0, false);
  // A univariate plot on an even i gets a y axis of 0..2000; every other graph gets 0..res.
  core::SharedAxis y = univariate && i % 2 == 0 ? linear_axis(2000, true) : linear_axis(res, true);
  core::PlotLayer layer = core::PlotLayer::make(histogram, x, y, style);
  // The smoothed result is attached after make, replacing whatever make put there.
  layer.smoothed = smoothed;

  core::Graph g;
  g.layers.push_back(std::move(layer));
  g.x_axis = x;
  g.y_axis = y;
  g.scale = scale;
  g.bin_divisor = static_cast<float>(res);
  g.show_axes = axes;
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 3000 renders and 100 warm-up renders; at least 1 render and no negative warm-up.
  const int renders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  const int warm_up = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;
  auto backend = graphics::create_backend(graphics::parse_backend("vulkan"));
  if (!backend) {
    std::fprintf(stderr, "%s\n", graphics::debug_string(backend.error()).c_str());
    return 1;
  }
  std::vector<core::SharedHistogram> two, one;
  // Resolutions 64, 128 and 256 in both pools, with seeds res and res+1 so the two pools differ.
  for (std::uint32_t res : {64u, 128u, 256u}) {
    two.push_back(make_histogram(res, true, res));
    one.push_back(make_histogram(res, false, res + 1));
  }
  // Renders graphs numbered from to from+count-1 and discards the pixels; any failed render ends
  // the process with 1. Numbering continues past the warm-up, so the measured run goes on through
  // the cycle.
  auto run = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      core::Graph graph = make_graph(static_cast<std::uint32_t>(i), two, one);
      auto pixels = graphics::render_graph(*backend, graph);
      if (!pixels) {
        std::fprintf(stderr, "render %d: %s\n", i, graphics::debug_string(pixels.error()).c_str());
        std::exit(1);
      }
    }
  };
  // The warm-up runs before the baseline so that first-use allocations don't count as growth.
  run(0, warm_up);
  const Footprint before = footprint();
  // Steady growth (a leak) and a plateau (caches filling) look alike at the
  // end; the steps tell them apart.
  const int step = std::max(1, renders / 6);
  // About six steps: 3000 renders give steps of 500. The last step is capped by the renders left,
  // and with fewer than 6 renders each step is one render.
  for (int done = 0; done < renders; done += step) {
    run(warm_up + done, std::min(step, renders - done));
    const Footprint now = footprint();
    std::printf("  %5d renders: %ld KB resident, %d executable mappings\n",
                std::min(done + step, renders), now.resident_kb, now.executable_mappings);
  }
  const Footprint after = footprint();
  // Growth is a percentage of the post-warm-up size; 100 MB rising to 103 MB prints +3.0%.
  const double growth = 100.0 * static_cast<double>(after.resident_kb - before.resident_kb) /
                        static_cast<double>(before.resident_kb);
  std::printf("after %d warm-up renders: %ld KB resident, %d executable mappings\n", warm_up,
              before.resident_kb, before.executable_mappings);
  std::printf("after %d more renders:    %ld KB resident, %d executable mappings\n", renders,
              after.resident_kb, after.executable_mappings);
  std::printf("growth: %+.1f%% resident, %+d executable mappings\n", growth,
              after.executable_mappings - before.executable_mappings);
  return 0;
}
