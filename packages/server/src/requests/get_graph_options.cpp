/*
 * Turns the graph query's identifier list and per-plot option lists into lookup keys and one
 * drawing style per plot. `pieces` splits a comma list into views that point into the caller's
 * string, so that string must outlive them. `read_list` then gives exactly n entries, putting a
 * default wherever an entry is missing or does not read. The public functions build on these two
 * to decode keys, resolve plot types and palettes, scale sizes to pixels and place the seeker
 * marker.
 */
#include "requests/get_graph_options.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <core/palette.hpp>
#include <core/query_values.hpp>
#include <core/unicode_case.hpp>

#include "state/object_id.hpp"

namespace plotforge::server {
namespace {

// The largest smoothing a style keeps: `expand_graph_options` clamps larger entries to it, so 500
// becomes 208.
constexpr std::uint32_t kMaxSmoothing = 208;

// The pieces of a comma list (views into it): "a,,b" has three, "" one.
std::vector<std::string_view> pieces(std::string_view rest) {
  std::vector<std::string_view> out;
  // Each pass takes the text before the next comma. With no comma left, substr(0, npos) takes the
  // rest, so the last piece is pushed before the loop ends.
  for (;;) {
    std::size_t comma = rest.find(',');
    out.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// n entries: each piece read by `read`, unreadable pieces and missing entries
// taking `fallback`.
template <class T, class Read>
std::vector<T> read_list(const std::optional<std::string>& list, std::size_t n, T fallback,
                         Read read) {
  // An absent list has no pieces: every entry takes the default.
  std::vector<std::string_view> p = list ? pieces(*list) : std::vector<std::string_view>{};
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Pieces beyond n are ignored. Entries past the list's end take the fallback.
    if (i < p.size()) {
      std::optional<T> v = read(p[i]);
      out.push_back(v ? *v : fallback);
    } else {
      out.push_back(fallback);
    }
  }
  return out;
}

// List entries use the query's own number syntax; an entry that does not
// read takes its list's default, so the reader's message is not needed.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  std::uint32_t value = 0;
  // The parser's error message lands here and is dropped.
  std::string unused;
  if (!core::query::parse_unsigned(text, value, unused)) return std::nullopt;
  return value;
}

std::optional<float> read_f32(std::string_view text) {
  float value = 0.0f;
  std::string unused;
  if (!core::query::parse_f32(text, value, unused)) return std::nullopt;
  return value;
}

// Scale times the logical size, truncated toward zero. A NaN or non-positive product fails the
// test and gives 0, and 2^32 or more saturates, so the cast never overflows: scale 2 with 300
// gives 600, and an infinite scale gives the maximum.
std::uint32_t pixels(float scale, std::uint32_t logical) {
  float v = scale * static_cast<float>(logical);
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

core::Expected<GraphKeys, ServerError> parse_graph_ids(std::string_view ids) {
  std::vector<std::string_view> texts = pieces(ids);
  GraphKeys keys;
  keys.histograms.reserve(texts.size());
  for (std::string_view text : texts) {
    // Word 0 of each identifier is its histogram key. The first one that fails to decode fails the
    // whole parse.
    auto key = object_id::decode_key(text, 0);
    if (!key) return core::fail(key.error());
    keys.histograms.push_back(*key);
  }
  // Reads word w of the first identifier only. `pieces` always returns at least one piece, so
  // `front()` exists even for empty `ids`.
  auto word = [&](unsigned w) -> core::Expected<std::optional<std::uint64_t>, ServerError> {
    auto key = object_id::decode_key(texts.front(), w);
    if (!key) return core::fail(key.error());
    return *key == 0 ? std::nullopt : std::optional<std::uint64_t>(*key);
  };
  // The words are decoded in the order x, y, gates, so an error is reported for the first of these
  // that fails.
  auto x = word(2);
  if (!x) return core::fail(x.error());
  auto y = word(3);
  if (!y) return core::fail(y.error());
  auto gates = word(1);
  if (!gates) return core::fail(gates.error());
  keys.x_axis = *x;
  keys.y_axis = *y;
  keys.gates = *gates;
  return keys;
}

core::Expected<std::uint8_t, ServerError> parse_plot_type(std::string_view text) {
  static constexpr std::string_view kNames[] = {"pseudocolor", "heatmapstatistic", "dotplot",
                                                "histogram", "contour"};
  // The name is lower-cased, then matched exactly, so " contour" with a leading space does not
  // match. The array index is the plot type number.
  const std::string name = core::unicode_lower(text);
  for (std::uint8_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return i;
  }
  return core::fail(ServerError::request("Invalid plot type"));
}

std::uint8_t parse_color_map(std::string_view text) {
  return core::palette_id(core::unicode_lower(text)).value_or(core::kDefaultPalette);
}

float graph_scale(const core::GetGraphRequest& request) {
  // A ratio of 1.2 gives 2, -3 gives 3, and 0 gives 0.
  return request.pixel_ratio ? std::ceil(std::abs(*request.pixel_ratio)) : 2.0f;
}

std::vector<core::GraphStyle> expand_graph_options(const core::GetGraphRequest& request,
                                                   std::size_t n) {
  const float scale = graph_scale(request);
  // Shown axes add a band of 40 logical pixels times the scale to the plot offset: at scale 1 the
  // offset is 1 + 40 = 41.
  const float band = request.show_axes.value_or(false) ? 40.0f * scale : 0.0f;
  const std::uint32_t width = pixels(scale, request.width.value_or(256));
  const std::uint32_t height = pixels(scale, request.height.value_or(256));

  // An unknown type name falls back to 0, pseudocolor, rather than failing the request.
  auto types = read_list<std::uint8_t>(request.plot_types, n, 0, [](std::string_view t) {
    auto v = parse_plot_type(t);
    return v ? std::optional<std::uint8_t>(*v) : std::nullopt;
  });
  auto palettes =
      read_list<std::uint8_t>(request.color_palettes, n, core::kDefaultPalette,
                              [](std::string_view t) { return std::optional(parse_color_map(t)); });
  auto colours = read_list<std::uint32_t>(
      request.point_colors, n, core::pack(core::parse_colour("blue")),
      [](std::string_view t) { return std::optional(core::pack(core::parse_colour(t))); });
  auto smoothing = read_list<std::uint32_t>(request.smoothing, n, 0, read_u32);
  auto levels = read_list<std::uint32_t>(request.contour_levels, n, 50, read_u32);

  std::vector<core::GraphStyle> styles;
  styles.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    core::GraphStyle style;
    style.colours = core::palette_colours(palettes[i]);
    // Other plot types leave `contour_levels` empty.
    if (types[i] == static_cast<std::uint8_t>(core::PlotType::Contour)) {
      // Any count: the renderer's cost does not grow with it (its colour
      // table stops short, and the contour shader reads entry 0 only).
      style.contour_levels = levels[i];
    }
    style.width = width;
    style.height = height;
    style.scale = scale;
    style.plot_offset = scale + band;
    style.point_colour = colours[i];
    style.smoothing = std::min(smoothing[i], kMaxSmoothing);
    style.plot_type = types[i];
    styles.push_back(std::move(style));
  }
  return styles;
}

std::optional<std::pair<float, float>> parse_seeker_location(const core::GetGraphRequest& request,
                                                             std::uint32_t bin_divisor) {
  // Only an absent query value gives none. A short or unreadable list still yields a point, with 0
  // for each missing entry.
  if (!request.seeker_location) return std::nullopt;
  auto entries = read_list<float>(request.seeker_location, 2, 0.0f, read_f32);
  // The y entry is flipped against the divisor: "10,20" with divisor 256 gives (236, 10).
  return std::pair{static_cast<float>(bin_divisor) - entries[1], entries[0]};
}

}  // namespace plotforge::server
