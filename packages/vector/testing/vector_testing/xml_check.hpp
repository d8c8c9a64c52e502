// Test helpers: SVG text of elements and layers, checked to be well-formed XML.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vector/element.hpp"
#include "vector/layer.hpp"
#include "vector_testing/xml_error.hpp"

namespace plotforge::vector::testing {

// The SVG text of an element or layer, failing the running test when it is not
// well-formed XML.
inline std::string written(const Element& element) {
  std::string text = to_svg_text(element);
  std::string error = xml_error(text);
  if (!error.empty()) ADD_FAILURE() << error << "\n" << text;
  return text;
}

inline std::string written_document(Layer layer) {
  std::string text = document_to_string(std::move(layer));
  std::string error = xml_error(text);
  if (!error.empty()) ADD_FAILURE() << error << "\n" << text;
  return text;
}

}  // namespace plotforge::vector::testing

#define EXPECT_WELL_FORMED(text) \
  EXPECT_EQ(::plotforge::vector::testing::xml_error(text), "") << (text)
