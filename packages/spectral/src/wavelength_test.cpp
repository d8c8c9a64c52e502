/*
 * Checks the spectral colour mapping. Each table case converts a wavelength with wavelength_to_rgb
 * and compares every channel, after channel_byte, with an expected byte. The other tests pin float
 * intensities near the ends of the range and channel_byte's rounding and capping.
 */
#include "spectral/wavelength.hpp"

#include <gtest/gtest.h>
#include <cmath>

namespace plotforge::spectral {
namespace {

TEST(Wavelength, ChannelBytes) {
  struct Case {
    double nm;
    int r, g, b;
  };
  // Cases at 379.9 and 780.1 nm must give black, while 380 and 780 themselves still carry colour.
  const Case cases[] = {
      {440, 0, 0, 255},   {300, 0, 0, 0},   {800, 0, 0, 0},   {500, 0, 255, 146},
      {700, 255, 0, 0},   {780, 97, 0, 0},  {380, 97, 0, 97}, {550, 163, 255, 0},
      {620, 255, 119, 0}, {379.9, 0, 0, 0}, {780.1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto rgb = wavelength_to_rgb(c.nm);
    EXPECT_EQ(channel_byte(rgb[0]), c.r) << c.nm;
    EXPECT_EQ(channel_byte(rgb[1]), c.g) << c.nm;
    EXPECT_EQ(channel_byte(rgb[2]), c.b) << c.nm;
  }
}

TEST(Wavelength, IntensityAtTheEnds) {
  // At 700 nm the intensity is exactly 1; at 780 and at 380 it is 0.3.
  EXPECT_EQ(wavelength_to_rgb(700)[0], 1.0f);
  EXPECT_FLOAT_EQ(wavelength_to_rgb(780)[0], static_cast<float>(std::pow(0.3, 0.8)));
  EXPECT_FLOAT_EQ(wavelength_to_rgb(380)[2], static_cast<float>(std::pow(0.3, 0.8)));
  EXPECT_FLOAT_EQ(wavelength_to_rgb(500)[2], static_cast<float>(std::pow(0.5, 0.8)));
}

TEST(Wavelength, ChannelByteRoundsHalfAwayAndCaps) {
  // Just above half a step, so the expected 1 shows rounding up rather than truncation.
  EXPECT_EQ(channel_byte(0.5f / 255.0f + 1e-7f), 1);
  EXPECT_EQ(channel_byte(1.2f), 255);
  EXPECT_EQ(channel_byte(-0.1f), 0);
}

}  // namespace
}  // namespace plotforge::spectral
