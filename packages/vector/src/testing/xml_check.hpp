// Test helper: checks SVG text with expat, a conforming XML parser.
#pragma once

#include <expat.h>

#include <string>
#include <string_view>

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

}  // namespace plotforge::vector::testing

#define EXPECT_WELL_FORMED(text) \
  EXPECT_EQ(::plotforge::vector::testing::xml_error(text), "") << (text)
