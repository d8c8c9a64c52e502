/*
 * Maps a wavelength to a colour in piecewise-linear steps across 380 to 780 nm, then dims the ends
 * and applies a power of 0.8. channel_byte turns each component into a byte for rgb() text.
 */
#include "spectral/wavelength.hpp"

#include <algorithm>
#include <cmath>

namespace plotforge::spectral {

std::array<float, 3> wavelength_to_rgb(double l) {
  double r = 1, g = 1, b = 1;
  if (l >= 380 && l <= 440) {
    r = (l - 440) / -60, g = 0, b = 1;
  } else if (l > 440 && l <= 490) {
    r = 0, g = (l - 440) / 50, b = 1;
  } else if (l > 490 && l <= 510) {
    r = 0, g = 1, b = (l - 510) / -20;
  } else if (l > 510 && l <= 580) {
    r = (l - 510) / 70, g = 1, b = 0;
  } else if (l > 580 && l <= 645) {
    r = 1, g = (l - 645) / -65, b = 0;
  } else if (l > 645 && l <= 780) {
    r = 1, g = 0, b = 0;
  }
  double f = 1;
  // Outside the range f is 0, so the components of 1 set above become 0 after the power.
  if (l < 380 || l > 780) {
    f = 0;
  } else if (l > 700) {
    f = 0.3 + 0.7 * (780 - l) / 80;
  } else if (l < 420) {
    // At 380 nm f is 0.3 and it rises to 1 at 420 nm. Above 700 nm it falls likewise to 0.3 at 780
    // nm.
    f = 0.3 + 0.7 * (l - 380) / 40;
  }
  auto adjust = [f](double c) { return static_cast<float>(std::pow(c * f, 0.8)); };
  return {adjust(r), adjust(g), adjust(b)};
}

std::uint8_t channel_byte(float c) {
  const double scaled = std::round(static_cast<double>(c) * 255.0);
  // NaN, zero and negative values all give 0, since the comparison fails for each.
  if (!(scaled > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(scaled, 255.0));
}

}  // namespace plotforge::spectral
