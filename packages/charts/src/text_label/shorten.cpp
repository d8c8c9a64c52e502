#include "text_label/shorten.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <vector/line_steps.hpp>

#include "text_label/float_sum_bounds.hpp"

namespace plotforge::charts {

namespace {

using vector::LineStep;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence that starts with byte b; a stray byte counts
// as one character so malformed input still shrinks.
std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the first character of a non-empty text.
std::size_t first_length(std::string_view s) {
  return std::min(sequence_length(static_cast<unsigned char>(s[0])), s.size());
}

// Byte length of the last character of a non-empty text.
std::size_t last_length(std::string_view s) {
  std::size_t start = s.size() - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(s[start]))) {
    --start;
    ++steps;
  }
  if (start + sequence_length(static_cast<unsigned char>(s[start])) != s.size()) {
    return 1;  // malformed tail: drop one byte
  }
  return s.size() - start;
}

std::uint32_t decode(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const std::size_t n = s.size();
  if (n == 1) return b0;
  std::uint32_t c = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = first_length(s);
    if (!is_white_space(decode(s.substr(0, n)))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = last_length(s);
    if (!is_white_space(decode(s.substr(s.size() - n)))) break;
    s.remove_suffix(n);
  }
  return s;
}

namespace {

constexpr char32_t kEllipsisCharacter = 0x2026;

// The factor of vector::line_width, as a 64-bit number.
constexpr double kWidthFactor = static_cast<double>(1.172f);

// Steps are read this many at a time: the memory of a walk stays fixed.
constexpr std::size_t kChunk = 256;

// The shown text: `kept` (a part of `trimmed`) with the ellipsis on the side
// that lost characters, or `trimmed` itself when nothing was lost.
std::string shown_text(std::string_view trimmed, std::string_view kept, Shorten side) {
  const std::string_view t = trim_white_space(kept);
  // t is a part of trimmed, so fewer bytes means fewer characters.
  if (t.size() == trimmed.size()) return std::string(t);
  std::string shown;
  shown.reserve(t.size() + kEllipsis.size());
  if (side == Shorten::FromStart) {
    shown.append(kEllipsis).append(t);
  } else {
    shown.append(t).append(kEllipsis);
  }
  return shown;
}

// Dropping from the end keeps a prefix. Walking the text once gives the caret
// after every prefix exactly as measuring that prefix would, so every cut is
// measured in constant time. The last cut in the walk that fits is the first
// that dropping characters one by one from the end would reach.
std::string shorten_end(const vector::LineSteps& line, std::string_view trimmed, float max_width) {
  LineStep steps[kChunk];
  auto at = vector::LineSteps::start_at(0);
  float caret = 0.0f;
  float closing_kerning = 0.0f;  // of the character before the cut
  bool first = true;
  std::size_t byte = 0;
  std::optional<std::size_t> fitting_end;
  while (const std::size_t n = line.read(at, steps, true)) {
    for (std::size_t i = 0; i < n; ++i) {
      const LineStep& step = steps[i];
      // Dropping this character measures the text before it; dropping a
      // blank is not measured, as the blank is trimmed away unmeasured.
      if (!is_white_space(step.character)) {
        const float measured =
            first ? line.closing_width() : line.width_with_closing(caret, closing_kerning);
        if (measured < max_width) fitting_end = byte;
      }
      caret = vector::caret_after(caret, step, first);
      closing_kerning = step.closing_kerning;
      first = false;
      byte += step.bytes;
    }
  }
  if (!(vector::line_width(caret) > max_width) ||
      line.width_with_closing(caret, closing_kerning) < max_width) {
    return std::string(trimmed);
  }
  return shown_text(trimmed, trimmed.substr(0, fitting_end.value_or(0)), Shorten::FromEnd);
}

// Dropping from the start keeps a suffix, whose caret starts again from 0, so
// it cannot be had from the caret of a longer text: additions in another order
// round differently. One walk sums the terms exactly (in 64-bit arithmetic);
// the exact width of a suffix then bounds the rounded one, which settles
// almost every cut at once. A cut whose width falls within rounding of the
// room is measured again from its start, as measuring it on its own would.
class SuffixSearch {
 public:
  SuffixSearch(const vector::LineSteps& line, std::string_view trimmed, float max_width)
      : line_(line), trimmed_(trimmed), max_width_(max_width) {}

  std::string run() {
    total_pass();
    if (!(vector::line_width(caret_) > max_width_) ||
        line_.width_with_closing(caret_, last_closing_kerning_) < max_width_) {
      return std::string(trimmed_);
    }
    remeasure_budget_ = 64 * characters_ + (std::size_t{1} << 21);
    // Both sums of 64-bit additions are off by little, next to a float's rounding.
    sum_error_ = (8.0 * static_cast<double>(characters_) + 4.0) * 0x1p-53 * total_.magnitude;
    const double ku = static_cast<double>(total_.nonzero) * 0x1p-24;
    rough_spread_factor_ = ku < 0.25 ? 2.0 * ku : 1.0;
    return shown_text(trimmed_, trimmed_.substr(first_fitting_start()), Shorten::FromStart);
  }

 private:
  struct Sums {
    double sum = 0.0;
    double magnitude = 0.0;
    std::size_t nonzero = 0;
    void add(float term) {
      sum += term;
      magnitude += std::fabs(term);
      nonzero += term != 0.0f;
    }
  };

  // The caret of the whole text and the exact sums of all its terms; the
  // closing kerning of the last character is a term of every suffix.
  void total_pass() {
    LineStep steps[kChunk];
    auto at = vector::LineSteps::start_at(0);
    bool first = true;
    LineStep last;
    while (const std::size_t n = line_.read(at, steps, false)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!first) total_.add(steps[i].kerning);
        total_.add(steps[i].advance);
        caret_ = vector::caret_after(caret_, steps[i], first);
        first = false;
      }
      last = steps[n - 1];
      characters_ += n;
    }
    last_closing_kerning_ = line_.closing_kerning(last);
    total_.add(last_closing_kerning_);
  }

  // The byte where the kept suffix starts: the first cut, in the order of
  // dropping one character at a time from the start, whose width fits.
  std::size_t first_fitting_start() {
    LineStep steps[kChunk];
    auto at = vector::LineSteps::start_at(0);
    Sums before;                 // the terms that the suffix from the next cut leaves out
    bool previous_blank = true;  // no cut before the first character
    bool first = true;
    std::size_t byte = 0;
    while (const std::size_t n = line_.read(at, steps, false)) {
      for (std::size_t i = 0; i < n; ++i) {
        const LineStep& step = steps[i];
        if (!first) note_dropped(before, step.kerning);
        // Dropping the character before this one measures the text from
        // here; dropping a blank is not measured.
        if (!previous_blank && fits_from(byte, before)) return byte;
        note_dropped(before, step.advance);
        previous_blank = is_white_space(step.character);
        first = false;
        byte += step.bytes;
      }
    }
    return trimmed_.size();  // only the ellipsis is left
  }

  void note_dropped(Sums& before, float term) {
    before.add(term);
    if (term != 0.0f) remembered_.reset();
  }

  // Whether the text from `byte`, with the ellipsis, is narrower than the room.
  bool fits_from(std::size_t byte, const Sums& before) {
    const double sum = total_.sum - before.sum;
    const double magnitude = total_.magnitude - before.magnitude;
    const std::size_t nonzero = total_.nonzero - before.nonzero;
    // Most cuts are far from the room: a rough bound on the rounding, taken
    // with the widest factors, settles them with a few additions.
    if (rough_spread_factor_ < 0.5) {
      const double spread = rough_spread_factor_ * magnitude + sum_error_;
      const double closing = line_.closing_advance();
      const double low = sum - spread + closing;
      const double high = sum + spread + closing;
      // Each of the two last float operations moves its result by 2^-24 of it at most.
      if (low > 0 && low * kWidthFactor * (1.0 - 0x1p-21) > max_width_) return false;
      if (high >= 0 && high * kWidthFactor * (1.0 + 0x1p-21) < max_width_) return true;
    }
    const FloatSumBounds bounds = float_sum_bounds(sum, magnitude, nonzero, sum_error_);
    if (!std::isnan(bounds.low) && !std::isnan(bounds.high)) {
      // The width grows with the caret, so the bounds of the one bound the other.
      if (line_.width_with_closing(bounds.high, 0.0f) < max_width_) return true;
      if (!(line_.width_with_closing(bounds.low, 0.0f) < max_width_)) return false;
    }
    // Dropping only terms that are zero leaves the rounded sum as it was.
    if (!remembered_) remembered_ = exact_fits_from(byte, sum);
    return *remembered_;
  }

  bool exact_fits_from(std::size_t byte, double sum) {
    const std::size_t remaining = trimmed_.size() - byte;
    if (remaining > remeasure_budget_) {
      // Past the budget, which texts of a thousand characters never reach,
      // the exact sum decides, so that no text costs more than linear time.
      return line_.width_with_closing(static_cast<float>(sum), 0.0f) < max_width_;
    }
    remeasure_budget_ -= remaining;
    LineStep steps[kChunk];
    auto at = vector::LineSteps::start_at(byte);
    float caret = 0.0f;
    bool first = true;
    while (const std::size_t n = line_.read(at, steps, false)) {
      for (std::size_t i = 0; i < n; ++i) {
        caret = vector::caret_after(caret, steps[i], first);
        first = false;
      }
    }
    return line_.width_with_closing(caret, last_closing_kerning_) < max_width_;
  }

  const vector::LineSteps& line_;
  std::string_view trimmed_;
  float max_width_;
  float caret_ = 0.0f;
  float last_closing_kerning_ = 0.0f;
  std::size_t characters_ = 0;
  Sums total_;
  std::size_t remeasure_budget_ = 0;
  double sum_error_ = 0.0;
  double rough_spread_factor_ = 1.0;  // bounds gamma(n) for every suffix; 1 when useless
  std::optional<bool> remembered_;    // the last exact answer, while still valid
};

}  // namespace

core::Expected<std::string, vector::VectorError> shorten_text(std::string_view text,
                                                              float max_width, Shorten side,
                                                              std::string_view family,
                                                              float font_size) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::string();
  auto line = vector::line_steps(family, trimmed, font_size, kEllipsisCharacter);
  if (!line) return core::fail(std::move(line).error());
  if (side == Shorten::FromEnd) return shorten_end(*line, trimmed, max_width);
  return SuffixSearch(*line, trimmed, max_width).run();
}

}  // namespace plotforge::charts
