// CSS colour texts to RGBA.
#include <core/palette.hpp>

#include <core/ascii.hpp>
#include <core/unicode_case.hpp>

#include "palette_names.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace plotforge::core {

namespace {

// Components in the unit range.
struct Unit {
  double r, g, b, a;
};

// Only these five characters count as blanks; vertical tab does not.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<Unit> parse_hex(std::string_view digits) {
  const std::size_t n = digits.size();
  // Lengths 3 and 4 are short forms and 6 and 8 long forms, and lengths 4 and 8 carry alpha; v has
  // room for the longest.
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  int v[8];
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = hex_value(digits[i]);
    if (v[i] < 0) return std::nullopt;
  }
  const bool short_form = n <= 4;
  auto channel = [&](std::size_t i) -> double {
    // A short-form digit repeats into both nibbles: times 17 turns f into 255 and 8 into 0x88.
    const int byte = short_form ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1];
    return byte / 255.0;
  };
  const bool has_alpha = n == 4 || n == 8;
  return Unit{channel(0), channel(1), channel(2), has_alpha ? channel(3) : 1.0};
}

std::optional<Unit> parse_named(std::string_view name) {
  // This is a binary search, so kNamedColours must stay sorted by name and the name must already
  // be lower-case.
  const auto it =
      std::lower_bound(kNamedColours.begin(), kNamedColours.end(), name,
                       [](const NamedColour& c, std::string_view n) { return c.name < n; });
  if (it == kNamedColours.end() || it->name != name) return std::nullopt;
  // rgb holds red, green and blue as bytes from high to low.
  return Unit{((it->rgb >> 16) & 0xff) / 255.0, ((it->rgb >> 8) & 0xff) / 255.0,
              (it->rgb & 0xff) / 255.0, 1.0};
}

std::optional<double> parse_number(std::string_view s) {
  // from_chars takes no leading '+', so one is stripped here; the whole text must be consumed and
  // the value must be finite.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A percentage ("50%" -> 0.5) or a plain number divided by `unit` ("128" with
// 255), clamped to the unit range; "none" is 0.
std::optional<double> parse_component(std::string_view s, double unit) {
  if (s == "none") return 0.0;
  std::optional<double> v;
  if (ends_with(s, "%")) {
    v = parse_number(s.substr(0, s.size() - 1));
    if (v) *v /= 100.0;
  } else {
    v = parse_number(s);
    if (v) *v /= unit;
  }
  if (!v) return std::nullopt;
  // Out-of-range values clamp rather than fail: "300" over 255 becomes 1 and "-4" becomes 0.
  return std::clamp(*v, 0.0, 1.0);
}

// Degrees unless a unit says otherwise.
std::optional<double> parse_hue(std::string_view s) {
  if (s == "none") return 0.0;
  const struct {
    std::string_view unit;
    double degrees;
  } units[] = {{"deg", 1.0}, {"grad", 0.9}, {"rad", 180.0 / std::numbers::pi}, {"turn", 360.0}};
  // "grad" must be tried before "rad", which it ends with; otherwise "200grad" would leave "200g"
  // and fail.
  for (const auto& u : units) {
    if (ends_with(s, u.unit)) {
      const auto v = parse_number(s.substr(0, s.size() - u.unit.size()));
      if (!v) return std::nullopt;
      return *v * u.degrees;
    }
  }
  // With no unit the number is taken as degrees; with one, "0.5turn" gives 180.
  return parse_number(s);
}

double wrap_hue(double h) {
  // fmod keeps the sign, so -30 stays -30 and is then moved up to 330.
  h = std::fmod(h, 360.0);
  return h < 0 ? h + 360.0 : h;
}

Unit hsl_to_rgb(double h, double s, double l, double a) {
  h = wrap_hue(h);
  auto f = [&](double n) {
    const double k = std::fmod(n + h / 30.0, 12.0);
    const double amount = s * std::min(l, 1.0 - l);
    // For hsl(120, 100%, 50%), green is f(8): k = 0 and the clamp gives -1, so 0.5 + 0.5 = 1,
    // while red and blue come out 0.
    return l - amount * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
  };
  return {f(0), f(8), f(4), a};
}

Unit hsv_to_rgb(double h, double s, double v, double a) {
  h = wrap_hue(h);
  auto f = [&](double n) {
    const double k = std::fmod(n + h / 60.0, 6.0);
    // For hsv(240, 1, 1), blue is f(1): k = 5 and the clamp gives 0, so blue is 1, while red and
    // green come out 0.
    return v - v * s * std::max(0.0, std::min({k, 4.0 - k, 1.0}));
  };
  return {f(5), f(3), f(1), a};
}

Unit hwb_to_rgb(double h, double w, double b, double a) {
  // When whiteness and blackness sum to 1 or more the hue is lost; for example 0.6 and 0.6 give
  // grey 0.5.
  if (w + b >= 1.0) {
    const double grey = w / (w + b);
    return {grey, grey, grey, a};
  }
  // Otherwise the pure hue is scaled into the span between w and 1 - b.
  Unit c = hsl_to_rgb(h, 1.0, 0.5, a);
  for (double* ch : {&c.r, &c.g, &c.b}) *ch = *ch * (1.0 - w - b) + w;
  return c;
}

std::optional<Unit> parse_function(std::string_view text) {
  const std::size_t open = text.find('(');
  // The find runs first and fails on an empty text, so back() is read only on a non-empty one.
  // Since the last character is ')' and open holds an earlier '(', the length below never wraps.
  if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
  const std::string_view name = trim(text.substr(0, open));
  const std::string_view inside = text.substr(open + 1, text.size() - open - 2);

  std::string_view args[5];
  std::size_t count = 0;
  std::size_t i = 0;
  // Commas, slashes and blanks all separate arguments, mixed and repeated in any way, so both the
  // comma and the space forms parse.
  while (i < inside.size()) {
    const char c = inside[i];
    if (c == ',' || c == '/' || is_space(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < inside.size() && inside[j] != ',' && inside[j] != '/' && !is_space(inside[j])) ++j;
    // A sixth argument stops the scan early; exactly five are collected and then rejected by the
    // count check.
    if (count == 5) return std::nullopt;
    args[count++] = inside.substr(i, j - i);
    i = j;
  }
  if (count != 3 && count != 4) return std::nullopt;

  double alpha = 1.0;
  if (count == 4) {
    // The fourth argument is alpha in the unit range, given as a number or a percentage.
    const auto a = parse_component(args[3], 1.0);
    if (!a) return std::nullopt;
    alpha = *a;
  }
  if (name == "rgb" || name == "rgba") {
    const auto r = parse_component(args[0], 255.0);
    const auto g = parse_component(args[1], 255.0);
    const auto b = parse_component(args[2], 255.0);
    if (!r || !g || !b) return std::nullopt;
    return Unit{*r, *g, *b, alpha};
  }
  const bool hsl = name == "hsl" || name == "hsla";
  const bool hwb = name == "hwb" || name == "hwba";
  const bool hsv = name == "hsv" || name == "hsva";
  if (!hsl && !hwb && !hsv) return std::nullopt;
  const auto h = parse_hue(args[0]);
  // The second and third components are fractions of 1, so "100%" and "1" mean the same.
  const auto x = parse_component(args[1], 1.0);
  const auto y = parse_component(args[2], 1.0);
  if (!h || !x || !y) return std::nullopt;
  if (hsl) return hsl_to_rgb(*h, *x, *y, alpha);
  if (hwb) return hwb_to_rgb(*h, *x, *y, alpha);
  return hsv_to_rgb(*h, *x, *y, alpha);
}

std::uint8_t to_channel(double unit) {
  // Rounds half up, so 0.5 gives 128; !(v > 0) sends negatives and NaN to 0.
  const double v = std::trunc(unit * 255.0 + 0.5);
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

}  // namespace

Rgba parse_colour(std::string_view text) {
  // Full Unicode lower-casing after trimming, so the Kelvin sign reads as k, while U+0130 becomes
  // two code points and matches nothing.
  const std::string lowered = unicode_lower(trim(text));
  std::optional<Unit> unit;
  if (lowered == "transparent") {
    unit = Unit{0, 0, 0, 0};
  } else if ((unit = parse_named(lowered))) {
  } else if (!lowered.empty() && lowered.front() == '#') {
    unit = parse_hex(std::string_view(lowered).substr(1));
  } else if ((unit = parse_function(lowered))) {
  } else {
    // Text with neither '#' nor a function form is tried as bare hex last, after the name lookup
    // has failed.
    unit = parse_hex(lowered);
  }
  // Any failure gives opaque white rather than an error.
  if (!unit) return Rgba{255, 255, 255, 255};
  return Rgba{to_channel(unit->r), to_channel(unit->g), to_channel(unit->b), to_channel(unit->a)};
}

ColourList parse_colours(std::span<const std::string> texts) {
  ColourList out;
  out.reserve(texts.size());
  // Produces one colour per text, in order; bad texts become white rather than being dropped.
  for (const std::string& t : texts) out.push_back(parse_colour(t));
  return out;
}

}  // namespace plotforge::core
