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

// More contour levels than this draw nothing new (neighbouring regions merge
// long before), and each level costs a table entry.
inline constexpr std::uint32_t kMaxContourLevels = 1024;

// Levels of a layer: the contour levels (capped at kMaxContourLevels) or 20 for
// contour plots, 50 for every other type.
[[nodiscard]] std::uint32_t level_count(std::uint8_t plot_type,
                                        std::optional<std::uint32_t> contour_levels);

// Bin counts for a one-parameter histogram: each value truncated to an
// unsigned integer (negative and NaN give 0, huge values saturate). Error text
// "Histogram Length: {n} does not Match its Resolution: {res}" when the number
// of values is not res.
[[nodiscard]] core::Expected<std::vector<std::uint32_t>, std::string> count_texture(
    std::span<const float> values, std::uint32_t res);

// Colour levels 0..levels for a res x res plot, by accumulated mass of the
// values in ascending order (level 0 is not drawn). `offset` is added to every
// value first (1 for an unsmoothed heat map statistic, else 0). Error text
// "Histogram Length: {sum} does not Match its Resolution: {res}" when the
// values do not cover res x res bins exactly; nothing is allocated then.
[[nodiscard]] core::Expected<std::vector<std::uint32_t>, std::string> level_texture(
    std::span<const float> values, std::uint32_t res, float offset, std::uint32_t levels);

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
