/*
 * Builds the tick lists for linear, logarithmic and arctanh axes. Every tick is positioned by the
 * same lookup, which finds the nearest entry in the axis's value table and scales that index to
 * the axis length. Linear axes step with a snapped decimal step, emitting all minors before any
 * major. Log axes walk decades between the table's ends, and each decade adds its minor ticks
 * before its major. Arctanh axes use a fixed set of values near ±1. Each list ends its loops early
 * when the step or value table stops making progress.
 */
#include <cmath>

#include <core/decimal.hpp>
#include <core/numeric.hpp>

#include "vector/ticks.hpp"

namespace plotforge::vector {
namespace {

Tick minor_tick(TickKind kind, float position, float offset) {
  // Only the kind, position and offset are set; value, precision and power keep their defaults.
  Tick tick;
  tick.kind = kind;
  tick.position = position;
  tick.offset = offset;
  return tick;
}

Tick major_tick(float position, std::int32_t precision, float offset, double value,
                std::uint32_t power, std::int32_t exponent) {
  return Tick{TickKind::Major, position, precision, offset, value, power, exponent};
}

// The loop of the linear ticks: from one step below `start` (snapped) while
// the value stays at or below `end`; an end of exactly 0 also stops at 0.
template <class Add>
void step_loop(double start, double end, double step, Add add) {
  // A zero, negative, NaN or infinite step produces no ticks at all.
  if (!(step > 0.0) || !std::isfinite(step)) return;
  // Starting one step below, for start 0 and step 40, gives a first r of -40. Callers drop it with
  // their check against the table's first value.
  double r = core::round_to_step_decimal(start, step) - step;
  // kMaxTickSteps bounds each loop even when the value table is far wider than the step.
  for (std::size_t n = 0; n < kMaxTickSteps; ++n) {
    // With an end of exactly 0, the majors of a -100..0 axis stop at -20 and none is placed at 0.
    if (!std::isfinite(r) || !(r <= end) || (end == 0.0 && r == 0.0)) return;
    add(r);
    double next = core::round_to_step_decimal(r + step, step);
    if (!(next > r)) return;  // the step no longer advances at this magnitude
    r = next;
  }
}

// The decade exponent of a value: floor(log10) of its magnitude (of its
// integer part when negative), 0 when that is not finite, negated for a
// negative value.
double signed_exponent(double x) {
  bool negative = std::signbit(x);
  double y = negative ? std::floor(std::fabs(x)) : std::fabs(x);
  double e = std::floor(std::log10(y));
  if (!std::isfinite(e)) e = 0.0;
  return negative ? -e : e;
}

}  // namespace

float tick_position(std::span<const double> values, double value, float length, bool vertical) {
  double n = static_cast<double>(values.size());
  double i = static_cast<double>(core::nearest_index(values, value));
  // With 1024 entries and a length of 514, value 200 sits at 514 / 1024 × 200, about 100.4 pixels.
  double unit = static_cast<double>(length) / n;
  // Vertical axes measure from the far end, so larger values get smaller positions and are drawn
  // higher.
  double position = vertical ? unit * n - unit * i : unit * i;
  return static_cast<float>(position);
}

std::optional<float> in_table_range(std::span<const double> values, double value, float length,
                                    bool vertical) {
  // An empty table or a value below its first entry has no position.
  if (values.empty() || value < values.front()) return std::nullopt;
  return tick_position(values, value, length, vertical);
}

std::vector<Tick> linear_tick_list(const TickPlace& place, double minimum, double maximum) {
  std::vector<Tick> ticks;
  if (place.values.empty()) return ticks;
  // lo and hi only set the span; both loops start from the unsorted minimum.
  double lo = std::fmin(minimum, maximum);
  double hi = std::fmax(minimum, maximum);
  double span = hi - lo;
  // An infinite span gives an infinite step, which step_loop rejects. For a span of 1024 the tests
  // show majors 200 apart and minors 40 apart.
  double major = std::isinf(span) ? INFINITY : core::nice_step(span) / 5.0;
  double minor = major / 5.0;
  const double first = place.values.front();
  const double last = place.values.back();

  // Minors run to the table's last value while majors run to the maximum. With a table ending at
  // 1023, the minors stop at 1000 and the majors at 1000 too.
  step_loop(minimum, last, minor, [&](double r) {
    // This also drops the value one step below the start.
    if (first <= r) {
      ticks.push_back(minor_tick(TickKind::Minor,
                                 tick_position(place.values, r, place.length, place.vertical),
                                 place.offset));
    }
  });
  step_loop(minimum, maximum, major, [&](double r) {
    if (first <= r) {
      // Linear majors always carry precision 4.
      ticks.push_back(major_tick(tick_position(place.values, r, place.length, place.vertical), 4,
                                 place.offset, r, 0, 0));
    }
  });
  return ticks;
}

std::vector<Tick> decade_minor_ticks(bool negative, std::span<const double> values, bool vertical,
                                     double exponent, float length, float offset) {
  std::vector<Tick> ticks;
  if (values.empty()) return ticks;
  // For a negative table, an exponent of -0.0 gives a base of -1, so the ticks run -1 to -9. An
  // exponent of -2 gives -100 to -900.
  double base = negative ? std::copysign(1.0, exponent) * std::pow(10.0, std::fabs(exponent))
                         : std::pow(10.0, exponent);
  for (int k = 1; k <= 9; ++k) {
    double t = base * k;
    // The upper bound is exclusive, and ticks outside the table are not placed.
    if (values.front() <= t && t < values.back()) {
      // The fifth multiple of each decade is marked Half, every other multiple Minor.
      ticks.push_back(minor_tick(k == 5 ? TickKind::Half : TickKind::Minor,
                                 tick_position(values, t, length, vertical), offset));
    }
  }
  return ticks;
}

std::vector<Tick> log_tick_list(const TickPlace& place) {
  std::vector<Tick> ticks;
  if (place.values.empty()) return ticks;
  const double first = place.values.front();
  const double last = place.values.back();
  // Exponents of finite doubles lie within about ±324, so the decade loop is short.
  const auto bottom = static_cast<std::int32_t>(signed_exponent(first));
  const auto top = static_cast<std::int32_t>(signed_exponent(last));
  const bool negative = std::signbit(first);

  auto append = [&](std::vector<Tick> more) {
    ticks.insert(ticks.end(), more.begin(), more.end());
  };
  // The decade -1 to -9 has no m of its own, since m = 0 yields the major 0 and minors 1 to 9, so
  // it is added first.
  if (negative) {
    append(decade_minor_ticks(negative, place.values, place.vertical, -0.0, place.length,
                              place.offset));
  }
  for (std::int32_t m = bottom; m <= top; ++m) {
    double v;
    if (!negative) {
      v = core::power_of_ten(m);
    } else if (m < 0) {
      v = -core::power_of_ten(-m);
    } else if (m == 0) {
      v = 0.0;
    } else {
      v = core::power_of_ten(m);
    }
    // The decade's minors go in before its major.
    append(decade_minor_ticks(negative, place.values, place.vertical, static_cast<double>(m),
                              place.length, place.offset));
    // Majors below the table are skipped, e.g. 0.1 for a table that starts at 0.5, while that
    // decade's minors from 0.5 up are kept.
    if (v >= first) {
      bool zero = v == 0.0;
      // Zero becomes a plain major with power 0. Any other value gets base ±10 and a positive
      // exponent, so m = -3 on a negative table gives -10 with exponent 3.
      double base = zero ? 0.0 : (v < 0.0 ? -10.0 : 10.0);
      std::int32_t exponent = zero ? 0 : (v < 0.0 ? -m : m);
      ticks.push_back(major_tick(tick_position(place.values, v, place.length, place.vertical), 0,
                                 place.offset, base, zero ? 0 : 1, exponent));
    }
  }
  return ticks;
}

std::vector<std::pair<double, std::int32_t>> arctanh_tick_values() {
  std::vector<std::pair<double, std::int32_t>> values;
  for (std::int32_t e = -3; e <= 3; ++e) {
    std::int32_t magnitude = e < 0 ? -e : e;
    // The tests show values 0, ±0.9, ±0.99 and ±0.999, with precision equal to the magnitude p.
    double v = core::scaled_difference(magnitude, 1.0, core::power_of_ten(-magnitude));
    values.emplace_back(e < 0 ? -v : v, magnitude);
  }
  return values;
}

std::vector<Tick> arctanh_minor_ticks(const TickPlace& place, double value, double step) {
  std::vector<Tick> ticks;
  if (place.values.empty()) return ticks;
  for (int k = 1; k <= 5; ++k) {
    // The steps go toward zero from a nonzero value. For a value of 0, copysign gives +1, so the
    // steps go negative.
    double t = value - std::copysign(1.0, value) * step * k;
    // Only the table's lower end is checked here.
    if (place.values.front() <= t) {
      ticks.push_back(minor_tick(TickKind::Minor,
                                 tick_position(place.values, t, place.length, place.vertical),
                                 place.offset));
    }
  }
  return ticks;
}

std::vector<Tick> arctanh_tick_list(const TickPlace& place) {
  std::vector<Tick> ticks;
  auto append = [&](std::vector<Tick> more) {
    ticks.insert(ticks.end(), more.begin(), more.end());
  };
  const double edge_step = core::scaled_difference(4, 1.0, 0.9999) * 10.0 / 6.0;
  append(arctanh_minor_ticks(place, -0.9999, edge_step));
  append(arctanh_minor_ticks(place, 0.9999, edge_step));
  for (const auto& [v, p] : arctanh_tick_values()) {
    // A major is placed only when its value is at or above the table's first entry; its minors are
    // appended either way.
    if (auto position = in_table_range(place.values, v, place.length, place.vertical)) {
      ticks.push_back(major_tick(*position, p, place.offset, v, 0, 0));
    }
    append(
        arctanh_minor_ticks(place, v, core::scaled_difference(p, 1.0, std::fabs(v)) * 10.0 / 6.0));
  }
  return ticks;
}

}  // namespace plotforge::vector
