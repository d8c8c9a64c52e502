// The CPU side of a plot: the integer texture the plot shader reads (bin counts
// for one-parameter histograms, colour levels for two-parameter plots), the
// colour lookup table and the shader's properties.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <core/expected.hpp>
#include <core/graph.hpp>
#include <core/palette.hpp>

namespace plotforge::graphics {

using core::PlotType;

// What the plot shader draws (its `ty`).
enum class ShaderType : std::uint32_t { Univariate = 0, DotPlot = 1, Histogram2d = 2, Contour = 3 };

[[nodiscard]] ShaderType shader_type(std::uint8_t plot_type);

// Levels of a layer: the contour levels or 20 for contour plots, 50 for every
// other type.
[[nodiscard]] std::uint32_t level_count(std::uint8_t plot_type,
                                        std::optional<std::uint32_t> contour_levels);

// The colour table of a contour plot stops at this many levels: its shader
// reads entry 0 only, and every entry is a texel of a one-row texture, which
// a level count from the query must not size.
inline constexpr std::uint32_t kMaxTableLevels = 1024;

// Levels the colour table holds for a layer of `levels` levels.
[[nodiscard]] constexpr std::uint32_t table_levels(std::uint32_t levels) {
  return levels < kMaxTableLevels ? levels : kMaxTableLevels;
}

// What a one-parameter histogram's bars are scaled by: the maximum of its
// linear y axis when that gives one (axis_scale above 0), else its largest
// count, so the tallest bar reaches the top. 0 only when there is no count:
// then no bar is drawn.
[[nodiscard]] std::uint32_t bar_scale(std::span<const std::uint32_t> counts,
                                      std::uint32_t axis_scale);

// Bin counts for a one-parameter histogram: each value truncated to an
// unsigned integer (negative and NaN give 0, huge values saturate). Error text
// "Histogram Length: {n} does not Match its Resolution: {res}" when the number
// of values is not res.
[[nodiscard]] core::Expected<std::vector<std::uint32_t>, std::string> count_texture(
    std::span<const float> values, std::uint32_t res);

// Colour levels for a res x res plot, by accumulated mass of the values in
// ascending order (level 0 is not drawn; the largest value gets `levels`).
// `offset` is added to every value first (1 for an unsmoothed heat map
// statistic, else 0). Levels above `highest_level` are cut to it: rounding
// can carry the base past `levels`, and a plot whose shader reads its level's
// table entry must not read past the table. Error text "Histogram Length:
// {sum} does not Match its Resolution: {res}" when the values do not cover
// res x res bins exactly; nothing is allocated then.
[[nodiscard]] core::Expected<std::vector<std::uint32_t>, std::string> level_texture(
    std::span<const float> values, std::uint32_t res, float offset, std::uint32_t levels,
    std::uint32_t highest_level);

// A colour value (red in the low byte) in the table's form, red in the high byte.
[[nodiscard]] constexpr std::uint32_t reverse_bytes(std::uint32_t c) {
  return (c >> 24) | ((c >> 8) & 0xff00u) | ((c << 8) & 0xff0000u) | (c << 24);
}

// levels + 1 entries: the point colour, then the palette sampled evenly from
// its first colour to its last (every entry the point colour when the palette
// is empty). The point colour is a packed colour value; the entries are
// byte-reversed.
[[nodiscard]] std::vector<std::uint32_t> build_color_table(std::span<const core::Rgba> palette,
                                                           std::uint32_t point_colour,
                                                           std::uint32_t levels);

// The plot shader's uniform block, 24 bytes.
struct PlotProperties {
  std::uint32_t ty = 0;
  std::uint32_t contour_levels = 0;
  std::uint32_t scale_by = 0;
  std::uint32_t padding = 0;
  std::uint32_t physical_dimensions[2] = {0, 0};
};
static_assert(sizeof(PlotProperties) == 24);

}  // namespace plotforge::graphics
