// The colour of visible light of one wavelength, for spectral graphs.
#pragma once

#include <array>
#include <cstdint>

namespace plotforge::spectral {

// Red, green and blue between 0 and 1 for a wavelength in nanometres; black
// outside 380 to 780 nm, dimmed toward both ends of that range.
std::array<float, 3> wavelength_to_rgb(double nanometres);

// A component as a channel byte: times 255, rounded half away from zero,
// capped at 255.
std::uint8_t channel_byte(float component);

}  // namespace plotforge::spectral
