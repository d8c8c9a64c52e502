#include "chart_area/position.hpp"

#include <cmath>

#include <vector/ticks.hpp>

namespace plotforge::charts {

namespace {

// The nearest table index of `value` in a finite, strictly ascending table,
// with ties to the upper neighbour; values outside the table take its ends.
// The same index as core::nearest_index, found faster: a series chart looks
// up every one of its points, and its linear tables let a first guess from
// the value land on the right neighbours at once.
std::size_t ascending_index(std::span<const double> t, double value, double guess_scale) {
  const std::size_t n = t.size();
  if (!(value > t[0])) return 0;  // below the table, at its start, or NaN
  if (value >= t[n - 1]) return n - 1;
  // Here n >= 2 and t[0] < value < t[n - 1]: find lo with t[lo] < value <= t[lo + 1].
  auto pick = [&](std::size_t lo) {
    const std::size_t hi = lo + 1;
    return std::fabs(t[hi] - value) <= std::fabs(t[lo] - value) ? hi : lo;
  };
  // Any guess will do: the steps below and the search after them find the one
  // lo with t[lo] < value <= t[lo + 1].
  const double guess = (value - t[0]) * guess_scale;
  std::size_t lo =
      guess >= 0 && guess < static_cast<double>(n - 1) ? static_cast<std::size_t>(guess) : 0;
  for (int step = 0; step < 4; ++step) {
    if (!(t[lo] < value)) {
      --lo;  // lo > 0, as t[0] < value
    } else if (t[lo + 1] < value) {
      ++lo;  // lo + 1 < n - 1, as value < t[n - 1]
    } else {
      return pick(lo);
    }
  }
  lo = 0;  // t[lo] < value throughout
  for (std::size_t len = n; len > 1;) {
    const std::size_t half = len / 2;
    lo = t[lo + half] < value ? lo + half : lo;
    len -= half;
  }
  return pick(lo);
}

}  // namespace

bool strictly_ascending(std::span<const double> t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!std::isfinite(t[i]) || (i > 0 && !(t[i - 1] < t[i]))) return false;
  }
  return true;
}

namespace {

AxisPlace make_place(const vector::Axis* axis, bool ascending, float length) {
  AxisPlace place{axis, ascending, length};
  if (axis && ascending && axis->values.size() >= 2) {
    const std::span<const double> t = axis->values;
    place.guess_scale = static_cast<double>(t.size() - 1) / (t.back() - t.front());
  }
  return place;
}

}  // namespace

AxisPlace x_place(const ChartArea& area) {
  return make_place(area.x_axis ? &*area.x_axis : nullptr, area.x_ascending,
                    area.plot_width + 2.0f);
}

AxisPlace y_place(const ChartArea& area) {
  return make_place(area.y_axis ? &*area.y_axis : nullptr, area.y_ascending,
                    area.plot_height + 2.0f);
}

std::optional<std::size_t> place_index(const AxisPlace& place, double value) {
  if (!place.axis || !place.ascending || place.axis->values.empty()) return std::nullopt;
  return ascending_index(place.axis->values, value, place.guess_scale);
}

float index_position(const AxisPlace& place, std::size_t i) {
  const double n = static_cast<double>(place.axis->values.size());
  const double unit = static_cast<double>(place.length) / n;
  const double index = static_cast<double>(i);
  return static_cast<float>(place.axis->vertical ? unit * n - unit * index : unit * index);
}

float place_position(const AxisPlace& place, double value) {
  if (!place.axis || place.axis->values.empty()) return 0.0f;
  if (auto i = place_index(place, value)) return index_position(place, *i);
  const std::span<const double> table = place.axis->values;
  const bool vertical = place.axis->vertical;
  if (auto p = vector::in_table_range(table, value, place.length, vertical)) return *p;
  const double end = table.back() < value ? table.back() : table.front();
  return vector::in_table_range(table, end, place.length, vertical).value_or(0.0f);
}

}  // namespace plotforge::charts
