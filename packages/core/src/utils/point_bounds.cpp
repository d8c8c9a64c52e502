/*
 * Computes axis-aligned bounds of 2-D points: it splits them into per-axis vectors, takes each
 * axis's NaN-skipping minimum and maximum, then scales both by the optional per-axis factors to
 * derive range, extent, centre and half-extent.
 */
#include <core/point_bounds.hpp>

#include <cmath>
#include <limits>

namespace plotforge::core {

namespace {

std::pair<float, float> min_max(const std::vector<float>& values) {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    // A NaN drops out of its own axis only; an empty or all-NaN axis returns {inf, -inf}.
    if (std::isnan(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return {lo, hi};
}

}  // namespace

std::pair<std::vector<float>, std::vector<float>> split_points(
    std::span<const std::array<float, 2>> points) {
  std::pair<std::vector<float>, std::vector<float>> out;
  out.first.reserve(points.size());
  out.second.reserve(points.size());
  for (const std::array<float, 2>& p : points) {
    out.first.push_back(p[0]);
    out.second.push_back(p[1]);
  }
  return out;
}

PointBounds point_bounds(std::span<const std::array<float, 2>> points,
                         std::optional<PointFactors> factors) {
  const auto [firsts, seconds] = split_points(points);
  const PointFactors f = factors.value_or(PointFactors{});
  const auto [lo1, hi1] = min_max(firsts);
  const auto [lo2, hi2] = min_max(seconds);
  PointBounds b;
  // Factors multiply after min and max are taken, so a negative factor leaves the range reversed
  // and the extent negative.
  b.first_range = {f.first * lo1, f.first * hi1};
  b.second_range = {f.second * lo2, f.second * hi2};
  b.extent = {f.first * hi1 - f.first * lo1, f.second * hi2 - f.second * lo2};
  b.centre = {(f.first * lo1 + f.first * hi1) * 0.5f, (f.second * lo2 + f.second * hi2) * 0.5f};
  b.half_extent = {b.extent.first * 0.5f, b.extent.second * 0.5f};
  return b;
}

}  // namespace plotforge::core
