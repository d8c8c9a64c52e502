// Style of GPU-drawn text, shared by the vector output (which measures labels)
// and the renderer (which draws them with its built-in fonts).
#pragma once

#include <cstdint>

namespace plotforge::core {

struct TextStyle {
  float font_size = 0.0f;   // nominal size, multiplied by the graph scale when drawn
  std::uint8_t weight = 0;  // 0 thin, 1 light, 2 regular, 3 medium, 4 bold, 5 black
  std::uint8_t family = 0;  // 0 Roboto, 1 Fira Sans
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace plotforge::core
