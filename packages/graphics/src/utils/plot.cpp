/*
 * Prepares plot data for the shader on the CPU. It maps plot types to shader types and level
 * counts, turns binned values into count or level textures, and builds the byte-reversed colour
 * table. level_texture groups neighbouring equal values into runs that remember where they start.
 * It sorts the runs by value, then gives out levels by accumulated mass, so each step of
 * total/levels in running mass raises the level. It writes each run's level back at its original
 * position.
 */
#include "utils/plot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plotforge::graphics {
namespace {

// 2^-23: values closer than this count as equal.
constexpr float kEpsilon = 1.1920929e-7f;

std::uint32_t truncate_u32(float v) {
  if (!(v > 0.0f)) return 0;  // negative and NaN
  // 2^32 is the first float past the uint32 range, so anything from there saturates.
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = a + b;
  // Unsigned addition wraps, so a sum smaller than a operand signals overflow.
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

std::string length_error(std::uint64_t n, std::uint32_t res) {
  return "Histogram Length: " + std::to_string(n) +
         " does not Match its Resolution: " + std::to_string(res);
}

// start and count locate a run's span in the input, which stays valid after the runs are sorted by
// value.
struct Run {
  float value;
  std::uint32_t count;
  std::uint32_t start;
};

}  // namespace

ShaderType shader_type(std::uint8_t plot_type) {
  switch (static_cast<PlotType>(plot_type)) {
    case PlotType::DotPlot:
      return ShaderType::DotPlot;
    case PlotType::Histogram:
      return ShaderType::Univariate;
    case PlotType::Contour:
      return ShaderType::Contour;
    // Any other value, including ones that match no PlotType, falls back to the two-parameter
    // histogram shader.
    default:
      return ShaderType::Histogram2d;
  }
}

std::uint32_t level_count(std::uint8_t plot_type, std::optional<std::uint32_t> contour_levels) {
  if (static_cast<PlotType>(plot_type) != PlotType::Contour) return 50;
  return contour_levels.value_or(20);
}

std::uint32_t bar_scale(std::span<const std::uint32_t> counts, std::uint32_t axis_scale) {
  if (axis_scale != 0) return axis_scale;
  // A non-zero axis scale wins even if it is below the largest count.
  return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

core::Expected<std::vector<std::uint32_t>, std::string> count_texture(std::span<const float> values,
                                                                      std::uint32_t res) {
  if (values.size() != res) return core::fail(length_error(values.size(), res));
  std::vector<std::uint32_t> counts(values.size());
  std::transform(values.begin(), values.end(), counts.begin(), truncate_u32);
  return counts;
}

core::Expected<std::vector<std::uint32_t>, std::string> level_texture(std::span<const float> values,
                                                                      std::uint32_t res,
                                                                      float offset,
                                                                      std::uint32_t levels,
                                                                      std::uint32_t highest_level) {
  std::vector<Run> runs;
  float total = 0.0f;
  float largest = 0.0f;
  for (std::size_t i = 0; i < values.size(); ++i) {
    float v = values[i] + offset;
    // Negative and NaN sums become 0. With offset 1, a value of −3 becomes 0.
    v = std::isnan(v) ? 0.0f : std::max(v, 0.0f);
    // Only neighbours merge. Equal values apart from each other form separate runs that are
    // brought together by the sort.
    if (!runs.empty() && std::abs(v - runs.back().value) <= kEpsilon) {
      ++runs.back().count;
    } else {
      runs.push_back({v, 1, static_cast<std::uint32_t>(i)});
    }
  }
  for (const Run& run : runs) {
    total += run.value * static_cast<float>(run.count);
    largest = std::max(largest, run.value);
  }
  // The bins must cover the texture exactly; compared without wrapping, so a
  // resolution whose square overflows 32 bits can never size an allocation.
  const std::uint64_t bins = std::uint64_t{res} * res;
  if (values.size() != bins) return core::fail(length_error(values.size(), res));
  // A stable sort keeps equal-valued runs in input order.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.value < b.value; });

  std::vector<std::uint32_t> texture(bins, 0);
  // For example, a total of 100 over 50 levels gives a step of 2.
  const float step = total / static_cast<float>(levels);
  float carry = 0.0f;
  std::uint32_t base = 0, current = 0;
  float previous = 0.0f;
  for (const Run& run : runs) {
    const float r = run.value;
    // Example with step 2: a run of 0.5 × 2 gives acc 1, level 0, base 0, and carry 1. A following
    // run of 3 × 1 gives acc 4, level 1 (or levels if it is the largest), and base 2.
    const float acc = carry + r * static_cast<float>(run.count);
    carry = std::fmod(acc, step);
    std::uint32_t candidate = r >= 1.0f ? saturating_add(base, 1) : base;
    if (std::abs(largest - r) <= kEpsilon) candidate = levels;
    // A run equal to the previous value keeps its level, so split runs of one value share a level.
    if (std::abs(previous - r) > kEpsilon) current = candidate;
    current = std::min(current, highest_level);
    std::fill_n(texture.begin() + run.start, run.count, current);
    // Each whole step of mass moves the base up, and the remainder carries to the next run.
    float steps = std::floor(acc / step);
    base = saturating_add(base, truncate_u32(steps));
    previous = r;
  }
  return texture;
}

std::vector<std::uint32_t> build_color_table(std::span<const core::Rgba> palette,
                                             std::uint32_t point_colour, std::uint32_t levels) {
  const std::uint32_t base = reverse_bytes(point_colour);
  // Entry 0 holds the point colour and entries 1..levels hold the palette samples.
  std::vector<std::uint32_t> table(std::size_t{levels} + 1, base);
  if (palette.empty()) return table;
  for (std::uint32_t i = 0; i < levels; ++i) {
    // With one level the even spacing has no width (0 / 0): it takes the first colour.
    double position = levels > 1 ? static_cast<double>(i) / static_cast<double>(levels - 1) : 0.0;
    table[std::size_t{i} + 1] = reverse_bytes(core::colour_at(palette, position));
  }
  return table;
}

}  // namespace plotforge::graphics
