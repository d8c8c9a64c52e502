// The SVG element tree: a name, attributes and ordered children, each an
// element or a text node. Elements are plain values; adding a child moves it in.
//
// Every number goes through the number rule of <vector/number.hpp>. Setting a
// non-finite number does not store it and marks the element as not drawable:
// the writer then leaves the element (and its children) out of the document, so
// no "nan" or "inf" ever reaches SVG text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotforge::vector {

// Text for an attribute built from literal pieces and numbers, e.g.
//   AttributeText().text("translate(").number(x).text(",").number(y).text(")")
// remembers whether every number was finite.
class AttributeText {
 public:
  AttributeText& text(std::string_view piece);
  AttributeText& number(float value);
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  bool finite() const { return finite_; }
  const std::string& str() const& { return text_; }
  std::string str() && { return std::move(text_); }

 private:
  std::string text_;
  bool finite_ = true;
};

class Element {
 public:
  // Name and value pairs, ascending in byte order of the names, each name once.
  // A sorted vector rather than a map: an element holds a handful of attributes,
  // and a chart builds thousands of elements, so one allocation beats one per
  // attribute.
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  explicit Element(std::string name);
  // A text node; written with "&", "<" and ">" escaped.
  static Element text_node(std::string text);

  const std::string& name() const { return name_; }
  bool is_text() const { return is_text_; }
  // The text of a text node (empty for an element).
  const std::string& text() const { return text_; }

  // Sets or replaces an attribute; the value is written unchanged apart from
  // the escapes and quoting of the writer.
  Element& set(std::string_view name, std::string value);
  // Sets a number by the number rule; a non-finite value marks the element not drawable.
  Element& set_number(std::string_view name, float value);
  // Sets composite text; a non-finite number in it marks the element not drawable.
  Element& set(std::string_view name, AttributeText value);

  // Room for `count` attributes in one allocation, for an element whose
  // attributes are known in advance (a chart's bars come by the thousand).
  void reserve_attributes(std::size_t count) { attributes_.reserve(count); }

  // The value of an attribute, or null when it is not set.
  const std::string* attribute(std::string_view name) const;
  const Attributes& attributes() const { return attributes_; }

  Element& add(Element child);
  Element& add_text(std::string text);
  const std::vector<Element>& children() const { return children_; }
  std::vector<Element>& children() { return children_; }

  // False once a non-finite number was set on this element.
  bool drawable() const { return drawable_; }
  void mark_not_drawable() { drawable_ = false; }

 private:
  std::string name_;
  std::string text_;
  Attributes attributes_;
  std::vector<Element> children_;
  bool is_text_ = false;
  bool drawable_ = true;
};

// The SVG text of an element and its subtree, with no XML declaration:
// attributes sorted by name in byte order; each value between double quotes, or
// single quotes when it holds a double quote, or left out when it holds both;
// "&" and "<" escaped in values, "&", "<" and ">" in text; "/>" for an element
// without children, else every child and the closing tag on lines of their own.
// Bytes that XML does not allow (invalid UTF-8, control characters other than
// tab, line feed and carriage return) become U+FFFD. Children that are not
// drawable are left out; an element all of whose children are left out is
// written as if it had none.
[[nodiscard]] std::string to_svg_text(const Element& element);
void write_svg_text(std::string& out, const Element& element);

}  // namespace plotforge::vector
