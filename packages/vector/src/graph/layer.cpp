/*
 * Creates, empties and serializes the SVG root held by a Layer. new_document sets the viewBox to
 * the plot size and translates the root by the origin. take_document and document_to_string both
 * accept a layer whose document has already been taken.
 */
#include "vector/layer.hpp"

#include <utility>

namespace plotforge::vector {

Layer new_document(std::optional<Origin> origin, float width, float height, float scale) {
  float x = origin ? origin->left : 0.0f;
  float y = origin ? origin->top : 0.0f;
  Element root("svg");
  root.set("xmlns", "http://www.w3.org/2000/svg");
  root.set("viewBox", AttributeText().text("0 0 ").number(width).text(" ").number(height));
  // The translation takes left as x and top as y, so Origin{2, 82} writes translate(82,2).
  root.set("transform", AttributeText().text("translate(").number(x).text(",").number(y).text(")"));
  // right and bottom are the origin plus the size, both in canvas units.
  return Layer{std::move(root), width, height, x, y, x + width, y + height, scale};
}

Element take_document(Layer& layer) {
  // Once the root is gone, a bare svg element stands in for it, and the layer is left without a
  // document.
  if (!layer.document) return Element("svg");
  Element root = std::move(*layer.document);
  layer.document.reset();
  return root;
}

std::string document_to_string(Layer layer) {
  if (!layer.document) return std::string();
  return to_svg_text(*layer.document);
}

}  // namespace plotforge::vector
