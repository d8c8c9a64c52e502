#include "vector/element.hpp"

#include <utility>

#include "vector/number.hpp"

namespace plotforge::vector {

AttributeText& AttributeText::text(std::string_view piece) {
  text_ += piece;
  return *this;
}

AttributeText& AttributeText::number(float value) {
  if (!append_number(text_, value)) finite_ = false;
  return *this;
}

Element::Element(std::string name) : name_(std::move(name)) {}

Element Element::text_node(std::string text) {
  Element node{std::string()};
  node.text_ = std::move(text);
  node.is_text_ = true;
  return node;
}

Element& Element::set(std::string_view name, std::string value) {
  auto it = attributes_.find(name);
  if (it != attributes_.end()) {
    it->second = std::move(value);
  } else {
    attributes_.emplace(std::string(name), std::move(value));
  }
  return *this;
}

Element& Element::set_number(std::string_view name, float value) {
  auto text = format_number(value);
  if (!text) {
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
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : &it->second;
}

Element& Element::add(Element child) {
  children_.push_back(std::move(child));
  return *this;
}

Element& Element::add_text(std::string text) {
  children_.push_back(text_node(std::move(text)));
  return *this;
}

}  // namespace plotforge::vector
