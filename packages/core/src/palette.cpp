/*
 * Holds the built-in palettes as named lists of colour texts and turns them into colours.
 * palette_id maps a name to its row index, and palette_colours parses that row's texts with
 * parse_colours. colour_at picks the colour at a position in [0, 1] by blending the two
 * neighbouring entries with lerp_channels.
 */
#include <core/palette.hpp>

#include <core/saturate.hpp>

#include <cmath>

namespace plotforge::core {

namespace {

struct PaletteRow {
  std::string_view name;
  std::vector<std::string> colours;
};

// Built on first use (a thread-safe static) and only read afterwards.
const std::vector<PaletteRow>& palette_table() {
  // Row order is the palette id, and palette_id returns the index as a uint8_t, so rows must keep
  // their places; the tests pin several ids.
  static const std::vector<PaletteRow> table{
      {"blues", {"#0e4790", "#2b77b3", "#5fa5cf", "#b4d1e3", "#edf1ff"}},
      {"cool", {"#6534a1", "#3177de", "#00c3b7", "#00f36a", "#9ff04d"}},
      {"brenmarkclassic", {"#0000ff", "#00ffff", "#00ff00", "#ffff00", "#ff0000"}},
      {"greenblue", {"#0e3874", "#3998c1", "#6dc5bc", "#b0e0b5", "#f5fbee"}},
      {"greens", {"#00391a", "#24994c", "#65bd6d", "#b0e0ab", "#eaf7e6"}},
      {"grayscale", {"black", "white"}},
      {"inferno", {"#010007", "#4c1061", "#b32e4f", "#f9801f", "#fbfe9e"}},
      {"oranges", {"#9d2f11", "#e44a1b", "#fe813b", "#fdb57d", "#feeada"}},
      {"plasma", {"#130b79", "#73009b", "#c53c6d", "#f7873f", "#ebf732"}},
      {"purpleblue", {"#440040", "#7e4c9b", "#818bbd", "#aac6de", "#f4f9fb"}},
      {"rainbow", {"#6742a7", "#0000ff", "#00ffff", "#00ff00", "#ffff00", "#f0135d", "#6742a7"}},
      {"sinebow", {"#fd2a3f", "#f66c1f", "#47fd3e", "#2947fa", "#d10082"}},
      {"warm", {"#6534a1", "#da3099", "#ff4e5b", "#ff892a", "#a0ef4d"}},
      {"viridis", {"#3d0249", "#34477d", "#188480", "#4bc15b", "#fce333"}},
      {"yelloworangebrown", {"#5c210e", "#d5541b", "#ff8e2f", "#fed386", "#ffffd0"}},
      {"yelloworangered", {"#760023", "#f03224", "#fe813b", "#fec558", "#feffac"}},
  };
  return table;
}

// Saturating: negative and NaN give 0, values past 255 give 255.
std::uint8_t cap(double v) { return saturate_cast<std::uint8_t>(v); }

}  // namespace

ColourList palette_colours(std::uint32_t id) {
  const auto& table = palette_table();
  // Ids past the table give an empty list; each call parses the texts again.
  if (id >= table.size()) return {};
  return parse_colours(table[id].colours);
}

std::optional<std::uint8_t> palette_id(std::string_view name) {
  const auto& table = palette_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The name must match exactly, case included.
    if (table[i].name == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::array<std::uint8_t, 4> lerp_channels(Rgba lower, Rgba upper, double t) {
  const double lo[4] = {double(lower.r), double(lower.g), double(lower.b), double(lower.a)};
  const double up[4] = {double(upper.r), double(upper.g), double(upper.b), double(upper.a)};
  std::array<std::uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    // Blends from lower at t = 0 to upper at t = 1.
    const double v = t * up[i] + (1.0 - t) * lo[i];
    // Colour channels round while alpha truncates: 0 to 255 at t = 0.5 gives 127.5, so 128 for
    // colour and 127 for alpha. A NaN t makes v NaN, which cap turns into 0.
    out[static_cast<std::size_t>(i)] = cap(i < 3 ? std::round(v) : std::trunc(v));
  }
  return out;
}

std::uint32_t colour_at(std::span<const Rgba> colours, double x) {
  if (colours.empty()) return pack(Rgba{});  // callers guarantee a colour; stay defined anyway
  // Positions are clamped to the ends; NaN fails both tests and passes through unchanged.
  if (x < 0.0) x = 0.0;
  if (x > 1.0) x = 1.0;
  const double p = x * static_cast<double>(colours.size() - 1);
  const double below = std::floor(p);
  const auto lower = saturate_cast<std::size_t>(below);
  const auto upper = saturate_cast<std::size_t>(std::ceil(p));
  // For example, three colours at x = 0.75 give p = 1.5, indices 1 and 2 and t = 0.5, so reds 20
  // and 30 blend to 25.
  const double t = p - below;
  const std::size_t last = colours.size() - 1;
  // min keeps both indices inside the list even when NaN makes p meaningless; a single colour
  // gives p = 0 and both indices 0.
  const auto c = lerp_channels(colours[std::min(lower, last)], colours[std::min(upper, last)], t);
  return pack(Rgba{c[0], c[1], c[2], c[3]});
}

}  // namespace plotforge::core
