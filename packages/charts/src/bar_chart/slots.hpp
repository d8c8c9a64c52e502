// Horizontal layout of a bar chart: one slot per column group, a gap between
// groups, bars side by side inside a group.
//
// Slot, gap and group width are whole pixels. They are computed signed and
// clamped, so a plot narrower than its groups never wraps round to a huge
// size: the slot is then 0 and the gap and group width stay at 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plotforge::charts {

struct BarSlots {
  std::int64_t slot = 0;         // room of one group, gap included
  std::int64_t gap = 1;          // between two groups, at least 1
  std::int64_t group_width = 1;  // slot - gap, at least 1
};

// Slots for `groups` groups over a plot `plot_width` pixels wide; with no
// groups the slot is 0.
BarSlots bar_slots(float plot_width, std::size_t groups);

// Left edge of group i: gw * i + (i * gap + gap / 2), the bracket in whole
// pixels, the sum in 32-bit floats.
float group_x(const BarSlots& slots, std::size_t i);

// Width of one of m bars of a group (m > 0).
float bar_width(const BarSlots& slots, std::size_t m);

// Left edge of bar j of a group at group_x with bars bw wide: bars are
// separated by a tenth of their width.
float bar_x(float group_x, float bw, std::size_t j);

// Centre of the column name under group i: i * slot + slot / 2.
std::int64_t group_label_x(const BarSlots& slots, std::size_t i);

}  // namespace plotforge::charts
