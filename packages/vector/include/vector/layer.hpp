// One SVG document of a graph image and the rectangle of the canvas it covers.
//
//   Layer layer = new_document(origin, width, height, scale);
//   Element root = take_document(layer);   // fill it ...
//   layer.document = std::move(root);      // ... and put it back
//   std::string svg = document_to_string(std::move(layer));
#pragma once

#include <optional>
#include <string>

#include "vector/element.hpp"

namespace plotforge::vector {

// Where a layer's root is placed on the canvas.
struct Origin {
  float top = 0.0f;
  float left = 0.0f;
};

struct Layer {
  std::optional<Element> document;  // the root "svg"; empty once consumed
  float width = 0.0f;               // view box width, canvas pixels
  float height = 0.0f;              // view box height, canvas pixels
  float x = 0.0f;                   // left edge on the canvas
  float y = 0.0f;                   // top edge on the canvas
  float right = 0.0f;               // x + width
  float bottom = 0.0f;              // y + height
  float scale = 0.0f;               // the graph scale, kept with the layer
};

// A layer whose root "svg" has the SVG namespace, the view box
// "0 0 <width> <height>" and the transform "translate(<left>,<top>)"; without
// an origin the layer sits at (0, 0).
[[nodiscard]] Layer new_document(std::optional<Origin> origin, float width, float height,
                                 float scale);

// Moves the root out of the layer; the layer keeps its numbers. A layer that
// has no document any more yields an empty "svg" element.
[[nodiscard]] Element take_document(Layer& layer);

// The SVG text of the layer's root (see to_svg_text); empty when the layer has
// no document any more.
[[nodiscard]] std::string document_to_string(Layer layer);

}  // namespace plotforge::vector
