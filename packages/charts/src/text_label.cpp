/*
 * Builds the SVG group for one chart label. The text is shortened to fit max_width at half the
 * given size and put in a tspan inside a text element. The group is translated to the label's
 * point and rotated 45 degrees when the label is slanted.
 */
#include "charts/text_label.hpp"

#include <utility>

#include "text_label/shorten.hpp"

namespace plotforge::charts {

core::Expected<vector::Element, vector::VectorError> text_label(TextLabel label) {
  const float fs = label.size / 2.0f;
  const Shorten side =
      label.ellipsis == core::EllipsisStyle::Pre ? Shorten::FromStart : Shorten::FromEnd;
  auto shown = shorten_text(label.text, label.max_width, side, label.font_family, fs);
  // A failed text measurement is passed on as the label's error.
  if (!shown) return core::fail(std::move(shown).error());

  vector::Element tspan("tspan");
  tspan.set("dy", "1em");
  tspan.set("text-anchor", label.slanted ? "start" : "middle");
  tspan.add_text(std::move(*shown));

  vector::Element text("text");
  text.set("font-family", label.font_family + ", Arial");
  text.set("font-size", vector::AttributeText().number(fs).text("px"));
  text.set("fill", std::move(label.colour));
  text.add(std::move(tspan));

  vector::AttributeText transform;
  transform.text("translate(").number(label.x).text(",").number(label.y).text(")");
  if (label.slanted) transform.text(" rotate(45)");
  vector::Element group("g");
  group.set("transform", std::move(transform));
  group.add(std::move(text));
  return group;
}

}  // namespace plotforge::charts
