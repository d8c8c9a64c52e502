/*
 * Writes "x,y" position texts and caches each axis side's formatted position per table index. The
 * constructor gives an ascending side with at most kDenseTexts entries a vector slot per index; a
 * longer ascending side uses the sparse map. For a side that is not ascending, place_index yields
 * no index, so every value there is formatted afresh.
 */
#include "chart_area/position_text.hpp"

#include "charts/svg_number.hpp"

namespace plotforge::charts {

PositionTexts::PositionTexts(const ChartArea& area)
    : x_{x_place(area), {}, {}}, y_{y_place(area), {}, {}} {
  for (Side* side : {&x_, &y_}) {
    // A side that is not ascending keeps no cache; its values go through the fallback in
    // append_side.
    if (!side->place.ascending) continue;
    const std::size_t n = side->place.axis->values.size();
    if (n <= kDenseTexts) side->dense.resize(n);
  }
}

bool PositionTexts::append_side(std::string& out, Side& side, double value) {
  const auto index = place_index(side.place, value);
  if (!index) {
    // No index: the position is formatted each time, with the same one-pixel shift as the cached
    // path.
    return append_number64(out, static_cast<double>(place_position(side.place, value) - 1.0f));
  }
  // An empty slot has not been formatted yet, so it is filled on first use and reused after that.
  std::string& text = side.dense.empty() ? side.sparse[*index] : side.dense[*index];
  if (text.empty()) {
    const float position = index_position(side.place, *index) - 1.0f;
    // A failed format returns before anything is added to out.
    if (!append_number64(text, static_cast<double>(position))) return false;
  }
  out += text;
  return true;
}

bool PositionTexts::append(std::string& out, double x, double y) {
  if (!append_side(out, x_, x)) return false;
  out += ',';
  // x is appended before y is tried, so a failing y leaves the x text and the comma in out.
  return append_side(out, y_, y);
}

}  // namespace plotforge::charts
