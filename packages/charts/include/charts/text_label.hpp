// One line of chart text, shortened with an ellipsis to the room it has:
// column names, axis titles and pie names.
#pragma once

#include <string>

#include <core/expected.hpp>
#include <core/query.hpp>
#include <vector/element.hpp>
#include <vector/error.hpp>

namespace plotforge::charts {

struct TextLabel {
  std::string text;
  std::string font_family;
  std::string colour;
  core::EllipsisStyle ellipsis = core::EllipsisStyle::Pre;  // Pre cuts the start, Post the end
  bool slanted = false;
  float max_width = 0;  // room in pixels
  float size = 0;       // the font size in pixels is half of it
  float x = 0;          // where the label's group is placed
  float y = 0;
};

// A "g" translated to (x, y), rotated by 45 degrees when slanted, holding one
// "text" (font family + ", Arial", font size, fill colour) with one "tspan"
// (dy 1em, anchored "middle", or "start" when slanted) around the shown text.
// Blanks at both ends are dropped; a text wider than the room loses
// characters from the start (Pre) or the end (Post) until it fits with "…".
// Error: the text measuring's, when the default font cannot be had.
[[nodiscard]] core::Expected<vector::Element, vector::VectorError> text_label(TextLabel label);

}  // namespace plotforge::charts
