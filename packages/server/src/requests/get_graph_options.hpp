// The graph query's identifiers and per-plot option lists, turned into the
// keys to look up and one drawing style per plot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <core/expected.hpp>
#include <core/graph.hpp>
#include <core/query.hpp>
#include <server/error.hpp>

#include "state/state.hpp"

namespace plotforge::server {

// Word 0 of every identifier of the comma list (the empty text is one empty
// identifier), then words 2, 3 and 1 of the first; a word of 0 is an absent
// part. Error: the Base64 error of the first identifier or word that does not
// decode.
[[nodiscard]] core::Expected<GraphKeys, ServerError> parse_graph_ids(std::string_view ids);

// "pseudocolor", "heatmapstatistic", "dotplot", "histogram", "contour" in any
// letter case: 0 to 4. Error: Request "Invalid plot type".
[[nodiscard]] core::Expected<std::uint8_t, ServerError> parse_plot_type(std::string_view text);

// The palette of that name in any letter case, else the default palette (2).
[[nodiscard]] std::uint8_t parse_color_map(std::string_view text);

// The pixel scale of a query: ceil(|pixel_ratio|), 2 when absent.
[[nodiscard]] float graph_scale(const core::GetGraphRequest& request);

// One style per identifier (n of them): sizes in pixels (saturating), the
// plot offset, and entry i of each option list, a missing or unreadable entry
// taking its list's default. Contour levels are kept for contour plots only,
// as given; smoothing at most 208.
[[nodiscard]] std::vector<core::GraphStyle> expand_graph_options(
    const core::GetGraphRequest& request, std::size_t n);

// The marker point (divisor - y, x) of seeker_location "x,y" (missing or
// unreadable entries 0); none when the query has none.
[[nodiscard]] std::optional<std::pair<float, float>> parse_seeker_location(
    const core::GetGraphRequest& request, std::uint32_t bin_divisor);

}  // namespace plotforge::server
