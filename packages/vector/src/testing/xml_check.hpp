// Test helper: checks SVG text with expat, a conforming XML parser.
#pragma once

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vector/element.hpp"
#include "vector/layer.hpp"

namespace plotforge::vector::testing {

// Empty when `text` is a well-formed XML document, else expat's message and line.
inline std::string xml_error(std::string_view text) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::string error;
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return error;
}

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
