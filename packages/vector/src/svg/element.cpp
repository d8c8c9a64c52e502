/*
 * Builds an in-memory SVG element tree: each Element has a name, attributes kept sorted by name,
 * child elements and a drawable flag, or it is a text node holding raw text. Numbers reach
 * attributes through set_number or an AttributeText. A non-finite number leaves that attribute
 * unset and marks the element undrawable. The SVG writer then skips such an element when it
 * appears as a child.
 */
#include "vector/element.hpp"

#include <algorithm>
#include <utility>

#include "vector/number.hpp"

namespace plotforge::vector {
namespace {

// The first attribute whose name is not below `name`.
template <class Attributes>
auto lower_bound_name(Attributes& attributes, std::string_view name) {
  // Only correct while attributes stay sorted by name in byte order, which every set() path keeps;
  // the comparison uses string_view so that std::string names compare as raw bytes.
  return std::lower_bound(
      attributes.begin(), attributes.end(), name,
      [](const auto& a, std::string_view n) { return std::string_view(a.first) < n; });
}

}  // namespace

AttributeText& AttributeText::text(std::string_view piece) {
  text_ += piece;
  return *this;
}

AttributeText& AttributeText::number(float value) {
  // A non-finite value appends nothing, and finite_ stays false even if later pieces are appended;
  // set() then drops the whole text.
  if (!append_number(text_, value)) finite_ = false;
  return *this;
}

Element::Element(std::string name) : name_(std::move(name)) {}

Element Element::text_node(std::string text) {
  // A text node has an empty name; the writer checks is_text before it would use the name.
  Element node{std::string()};
  node.text_ = std::move(text);
  node.is_text_ = true;
  return node;
}

Element& Element::set(std::string_view name, std::string value) {
  // Most elements get a few attributes; one allocation covers them.
  if (attributes_.empty()) attributes_.reserve(4);
  // Writers that set attributes in name order append without a search.
  if (attributes_.empty() || std::string_view(attributes_.back().first) < name) {
    attributes_.emplace_back(std::string(name), std::move(value));
    return *this;
  }
  // Example: with {fill, stroke}, setting "fill-opacity" finds "stroke" and inserts before it;
  // setting "stroke" again is not below the back, so it lands here and the value is replaced.
  auto it = lower_bound_name(attributes_, name);
  if (it != attributes_.end() && it->first == name) {
    it->second = std::move(value);
    return *this;
  }
  attributes_.emplace(it, std::string(name), std::move(value));
  return *this;
}

Element& Element::set_number(std::string_view name, float value) {
  auto text = format_number(value);
  if (!text) {
    // The attribute is not set at all, and the writer leaves out an undrawable element whenever it
    // is a child.
    drawable_ = false;
    return *this;
  }
  return set(name, std::move(*text));
}

Element& Element::set(std::string_view name, AttributeText value) {
  if (!value.finite()) {
    drawable_ = false;
    return *this;
  }
  return set(name, std::move(value).str());
}

const std::string* Element::attribute(std::string_view name) const {
  auto it = lower_bound_name(attributes_, name);
  return it != attributes_.end() && it->first == name ? &it->second : nullptr;
}

// Children are kept even when undrawable; they are filtered only when written.
Element& Element::add(Element child) {
  children_.push_back(std::move(child));
  return *this;
}

Element& Element::add_text(std::string text) {
  children_.push_back(text_node(std::move(text)));
  return *this;
}

}  // namespace plotforge::vector
