// Outside text (chart names, font families, labels) reaches SVG documents as
// attribute values and text nodes; whatever the bytes, the document must stay
// well-formed XML.
#include <vector_testing/xml_error.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <vector/element.hpp>
#include <vector/measure_text.hpp>

// fontconfig keeps a few hundred bytes of its one-time set-up unreachable;
// that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  std::string value = input.substr(0, cut);
  std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  using plotforge::vector::Element;
  Element root("svg");
  root.set("xmlns", "http://www.w3.org/2000/svg");
  Element label("text");
  label.set("font-family", value).set("fill", text);
  label.add_text(text);
  root.add(std::move(label));
  root.add(Element::text_node(value));
  std::string svg = plotforge::vector::to_svg_text(root);

  if (!plotforge::vector::testing::xml_error(svg).empty()) std::abort();

  // Measuring never fails on odd text once the default font is there.
  (void)plotforge::vector::measure_text(value, text, 12.0f, 12.0f);
  return 0;
}
