// Test and fuzz helper: whether SVG text is one well-formed XML document. pugixml
// reads the tree; the rules it lets through (characters XML forbids, stray
// "&" and "<", repeated attributes, more than one root) are checked here, so
// the check is as strict as a conforming parser's.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <core/utf8.hpp>

namespace plotforge::vector::testing {
namespace detail {

// The code point of the well-formed sequence of `length` bytes at text[i].
inline std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t cp = static_cast<unsigned char>(text[i]) & kLeadMask[length];
  for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (text[i + k] & 0x3F);
  return cp;
}

inline bool xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Empty when every "&" starts a predefined entity or a character reference.
inline std::string reference_error(std::string_view raw) {
  for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
    const std::size_t end = raw.find(';', at);
    if (end == std::string_view::npos) return "unterminated reference";
    const std::string_view name = raw.substr(at + 1, end - at - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") continue;
    const bool hex = name.starts_with("#x");
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (!name.starts_with('#') || digits.empty() ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string_view::npos) {
      return "undefined entity &" + std::string(name) + ";";
    }
  }
  return "";
}

inline std::string node_error(const pugi::xml_node& node) {
  if (node.type() == pugi::node_pcdata) {
    const std::string_view text = node.value();
    if (text.find("]]>") != std::string_view::npos) return "\"]]>\" in text";
    return reference_error(text);
  }
  std::set<std::string_view> names;
  for (const pugi::xml_attribute& a : node.attributes()) {
    if (!names.insert(a.name()).second) return "duplicate attribute " + std::string(a.name());
    const std::string_view value = a.value();
    if (value.find('<') != std::string_view::npos) return "\"<\" in an attribute value";
    if (std::string error = reference_error(value); !error.empty()) return error;
  }
  for (const pugi::xml_node& child : node.children()) {
    if (std::string error = node_error(child); !error.empty()) return error;
  }
  return "";
}

}  // namespace detail

// Empty when `text` is a well-formed XML document, else why not.
inline std::string xml_error(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const core::Utf8Step step = core::utf8_step(text, i);
    if (step.length == 0) return "ill-formed UTF-8 at byte " + std::to_string(i);
    if (!detail::xml_char(detail::code_point(text, i, step.length))) {
      return "character not allowed in XML at byte " + std::to_string(i);
    }
    i += step.length;
  }
  pugi::xml_document doc;
  // References stay as written, so that the ones XML does not define show;
  // as a fragment, text outside the root is kept where it can be seen.
  const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_fragment;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result)
    return std::string(result.description()) + " at byte " + std::to_string(result.offset);
  int roots = 0;
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_element) ++roots;
    if (node.type() == pugi::node_pcdata) return "text outside the root element";
  }
  if (roots != 1) return "not exactly one root element";
  return detail::node_error(doc);
}

}  // namespace plotforge::vector::testing
