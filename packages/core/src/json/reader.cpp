/*
 * A streaming JSON reader. Each read_* call consumes one value at data_ and returns false on
 * failure. fail records the first failure's message and offset, and later failures leave them as
 * they are. take_error then turns that offset into a line and column. Strings are validated in
 * place by skip_plain and copied into a buffer only when an escape appears. Numbers are scanned
 * once by scan_number into a Number, then converted for the target type, by an exact fast path
 * where possible and by std::from_chars otherwise.
 */
#include "json/reader.hpp"

#include "json/number_text.hpp"

#include <core/ascii.hpp>
#include <core/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace plotforge::core::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Rounds to the nearest float; a magnitude at or beyond FLT_MAX plus half an
// ulp becomes an infinity (the plain cast would be undefined there).
float narrow_to_float(double d) {
  constexpr double limit = 0x1.ffffffp127;
  // The comparison uses >= because a value exactly halfway between FLT_MAX and the next step ties
  // to even, and that rounds up to 2^128, which is infinity.
  if (d >= limit) return std::numeric_limits<float>::infinity();
  if (d <= -limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

bool Reader::fail(std::string message) {
  // Only the first failure is kept. Callers unwinding from a nested failure may call fail again,
  // and the inner, more precise message and offset survive.
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    error_offset_ = offset();
  }
  return false;
}

// Classifies the next value by its first byte alone, for use in type errors; the '\0' case is
// reported as end of input.
std::string_view Reader::describe_next() {
  switch (peek()) {
    case '\0':
      return "end of input";
    case '"':
      return "a string";
    case '{':
      return "an object";
    case '[':
      return "an array";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return "a number";
    default:
      return "an unexpected character";
  }
}

bool Reader::fail_type(std::string_view expected) {
  // For example, asking for a string at `5` gives "invalid type: a number, expected a string".
  if (peek() == '\0') return fail("EOF while parsing a value, expected " + std::string(expected));
  std::string message = "invalid type: ";
  message += describe_next();
  message += ", expected ";
  message += expected;
  return fail(std::move(message));
}

void Reader::add_context(std::string_view text) {
  // Context is appended at most once and only after a failure, so the innermost caller's context
  // wins and a successful read adds nothing.
  if (failed_ && !has_context_) {
    has_context_ = true;
    message_ += text;
  }
}

JsonError Reader::take_error() && {
  JsonError error;
  error.message = std::move(message_);
  // The offset is clamped to the input length. The walk then counts bytes: each newline starts a
  // new line at column 1, and every other byte, including UTF-8 continuation bytes, adds one
  // column.
  error.offset = std::min(error_offset_, static_cast<std::size_t>(end_ - begin_));
  const char* at = begin_ + error.offset;
  for (const char* p = begin_; p < at; ++p) {
    if (*p == '\n') {
      ++error.line;
      error.column = 1;
    } else {
      ++error.column;
    }
  }
  return error;
}

bool Reader::expect(char c) {
  if (peek() == c) {
    ++data_;
    return true;
  }
  std::string message = "expected `";
  message += c;
  message += "`";
  // At the end of input the message gains a prefix, as in "EOF while parsing, expected `:`".
  if (data_ >= end_) message = "EOF while parsing, " + message;
  return fail(std::move(message));
}

bool Reader::enter() {
  // Nesting beyond kMaxJsonDepth fails with a message instead of recursing further.
  if (depth_ >= kMaxJsonDepth) return fail("recursion limit exceeded");
  ++depth_;
  return true;
}

bool Reader::read_literal(std::string_view word) {
  // The length check comes first, so a truncated "tru" at the end fails without reading past end_.
  if (static_cast<std::size_t>(end_ - data_) >= word.size() &&
      std::string_view(data_, word.size()) == word) {
    data_ += word.size();
    return true;
  }
  return fail("expected value");
}

bool Reader::read_bool(bool& out) {
  const char c = peek();
  if (c == 't') {
    // out is set before the literal is checked, so it already holds the guessed value when the
    // literal turns out to be wrong.
    out = true;
    return read_literal("true");
  }
  if (c == 'f') {
    out = false;
    return read_literal("false");
  }
  return fail_type("a boolean");
}

bool Reader::read_null() {
  if (peek() != 'n') return fail_type("null");
  return read_literal("null");
}

bool Reader::skip_plain() {
  while (data_ < end_) {
    const auto c = static_cast<unsigned char>(*data_);
    // Stops on a quote or backslash with data_ pointing at it. Bytes below 0x20 are refused, and
    // non-ASCII bytes must form a whole UTF-8 sequence, since utf8_step reports length 0 for an
    // invalid one.
    if (c == '"' || c == '\\') return true;
    if (c < 0x20) return fail("control character in string");
    if (c < 0x80) {
      ++data_;
      continue;
    }
    const std::size_t n =
        utf8_step(std::string_view(data_, static_cast<std::size_t>(end_ - data_)), 0).length;
    if (n == 0) return fail("invalid UTF-8 in string");
    data_ += n;
  }
  return fail("EOF while parsing a string");
}

bool Reader::skip_string() {
  ++data_;  // the opening quote
  if (!skip_plain()) return false;
  if (*data_ == '\\') {
    // Decode into a throwaway buffer: escapes are rare in skipped values and
    // this keeps one set of escape rules.
    std::string scratch;
    // Passing data_ as `from` means nothing before the backslash is appended, so the throwaway
    // buffer gets only the escaped tail.
    return decode_string(scratch, data_);
  }
  ++data_;  // the closing quote
  return true;
}

bool Reader::decode_string(std::string& out, const char* from) {
  // `from` marks the start of a run the caller has already validated. The loop then alternates
  // between one plain run and one escape until the closing quote.
  out.append(from, data_);
  while (true) {
    const char* run = data_;
    if (!skip_plain()) return false;
    out.append(run, data_);
    if (*data_ == '"') {
      ++data_;
      return true;
    }
    // A backslash needs at least one more byte for the escape letter.
    if (end_ - data_ < 2) return fail("EOF while parsing a string");
    const char e = data_[1];
    data_ += 2;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          if (end_ - data_ < 4) return false;
          v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(data_[i]);
            if (h < 0) return false;
            v = v << 4 | static_cast<std::uint32_t>(h);
          }
          data_ += 4;
          return true;
        };
        std::uint32_t cp;
        if (!hex4(cp)) return fail("invalid escape");
        // A trailing surrogate is accepted only as the second half of a pair, which is handled
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low;
          if (end_ - data_ < 2 || data_[0] != '\\' || data_[1] != 'u') {
            return fail("lone leading surrogate in hex escape");
          }
          data_ += 2;
          if (!hex4(low)) return fail("invalid escape");
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // Steps back onto the unknown escape letter so that the recorded offset points at it.
        data_ -= 1;
        return fail("invalid escape");
    }
  }
}

bool Reader::read_string(std::string& out) {
  if (peek() != '"') return fail_type("a string");
  out.clear();
  std::string_view view;
  std::string scratch;
  if (!read_string_view(view, scratch)) return false;
  // A view into scratch means an escape was decoded, and the buffer is moved rather than copied;
  // otherwise the view points into the input and is copied.
  if (view.data() == scratch.data()) {
    out = std::move(scratch);
  } else {
    out.assign(view);
  }
  return true;
}

bool Reader::read_string_view(std::string_view& out, std::string& scratch) {
  if (peek() != '"') return fail_type("a string");
  const char* start = ++data_;
  if (!skip_plain()) return false;
  if (*data_ == '\\') {
    scratch.clear();
    if (!decode_string(scratch, start)) return false;
    out = scratch;
    return true;
  }
  // Without escapes the view borrows the input buffer, so it is valid only while the input is;
  // with escapes it points into the caller's scratch.
  out = std::string_view(start, static_cast<std::size_t>(data_ - start));
  ++data_;  // the closing quote
  return true;
}

bool Reader::scan_number(Number& out, std::string_view what) {
  const char c0 = peek();
  const char* start = data_;
  const char* p = data_;
  out = Number{};
  if (c0 == '-') {
    out.negative = true;
    ++p;
  }
  if (c0 != '-' && !is_digit(c0)) return fail_type(what);
  // data_ is moved to the bad byte before failing, so the error offset lands there; for "-x" it
  // points at the x.
  if (p >= end_ || !is_digit(*p)) {
    data_ = p;
    return fail("invalid number");
  }
  std::uint64_t magnitude = 0;
  std::ptrdiff_t digits = 0;  // significant digits summed into magnitude
  // Leading zeros are refused: "0" and "0.5" pass, but "01" fails.
  if (*p == '0') {
    ++p;
    if (p < end_ && is_digit(*p)) {
      data_ = p;
      return fail("invalid number: leading zero");
    }
  } else {
    // Up to 19 digits cannot overflow 64 bits; more are read by from_chars.
    const char* first = p;
    while (p < end_ && is_digit(*p)) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
    }
    digits = p - first;
  }
  out.integer = true;
  if (p < end_ && *p == '.') {
    out.integer = false;
    ++p;
    if (p >= end_ || !is_digit(*p)) {
      data_ = p;
      return fail("invalid number: digit expected after the decimal point");
    }
    const char* first = p;
    while (p < end_ && is_digit(*p)) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
    }
    const auto fraction_digits = p - first;
    digits += fraction_digits;
    // The cap keeps exp10 within int range, and it lies far beyond any double exponent, so
    // clamping changes no result. Leading zeros of a fraction count as digits: "0.001" gives
    // magnitude 1, 3 digits and exp10 -3.
    out.exp10 = -static_cast<int>(std::min<std::ptrdiff_t>(fraction_digits, 100000));
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    out.integer = false;
    ++p;
    bool negative_exponent = false;
    if (p < end_ && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    if (p >= end_ || !is_digit(*p)) {
      data_ = p;
      return fail("invalid number: digit expected in the exponent");
    }
    int exponent = 0;
    while (p < end_ && is_digit(*p)) {
      // Exponent digits past the cap are still consumed, but they are no longer accumulated.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    out.exp10 += negative_exponent ? -exponent : exponent;
  }
  // For example, "1.5e3" gives magnitude 15, 2 digits and exp10 -1 + 3 = 2. A 20-digit integer is
  // not `fits`, so every converter goes to from_chars for it.
  const bool fits = digits <= 19;
  out.significand_fits = fits;
  out.significand = fits ? magnitude : 0;
  // small means an integer token whose full value is in magnitude; the integer readers accept only
  // these.
  out.small = out.integer && fits;
  out.magnitude = out.small ? magnitude : 0;
  out.text = std::string_view(start, static_cast<std::size_t>(p - start));
  data_ = p;
  return true;
}

namespace {

// Parses a validated number token as f64; false when it overflows.
bool token_to_double(const Number& number, double& out) {
  // Exact fast path: a significand of at most 53 bits and a power of ten
  // that is itself exact in a double give one correctly rounded operation.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // For example, significand 15 with exp10 2 gives 15 * 1e2 = 1500. Both operands are exact, so
  // the single multiply or divide rounds correctly.
  if (number.significand_fits && number.significand <= (std::uint64_t{1} << 53) &&
      number.exp10 >= -22 && number.exp10 <= 22) {
    double v = static_cast<double>(number.significand);
    v = number.exp10 < 0 ? v / kPowers[-number.exp10] : v * kPowers[number.exp10];
    out = number.negative ? -v : v;
    return true;
  }
  const char* first = number.text.data();
  const char* last = first + number.text.size();
  const auto result = std::from_chars(first, last, out);
  // from_chars reports both overflow and underflow as out of range. overflows tells them apart,
  // and underflow becomes a zero carrying the token's sign.
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(number.text)) return false;
    out = number.negative ? -0.0 : 0.0;
    return true;
  }
  return result.ec == std::errc{};
}

}  // namespace

bool Reader::read_f64(double& out) {
  Number number;
  if (!scan_number(number, "f64")) return false;
  if (!token_to_double(number, out)) return fail("number out of range for f64");
  return true;
}

bool Reader::read_f32(float& out) {
  Number number;
  if (!scan_number(number, "f32")) return false;
  // Integers round once, straight to the nearest float: through f64 the
  // digits of 2^70 + 2^46 + 1 would first become the tie 2^70 + 2^46 and
  // then 2^70. Every other number reads as f64 first.
  if (number.small) {
    // At most 19 digits fit in 64 bits, so this conversion is the single rounding step.
    const float v = static_cast<float>(number.magnitude);
    out = number.negative ? -v : v;
    return true;
  }
  if (number.integer) {
    const char* first = number.text.data();
    const char* last = first + number.text.size();
    float v;
    const auto r = std::from_chars(first, last, v);
    // The whole token must be consumed; a float out of range falls through to the f64 check.
    if (r.ec == std::errc{} && r.ptr == last) {
      out = v;
      return true;
    }
    // Past the float range: an infinity, unless past the f64 range too.
    double wide;
    // Here token_to_double only decides whether the token is beyond f64 as well; its value is not
    // used.
    if (!token_to_double(number, wide)) return fail("number out of range for f64");
    out = number.negative ? -std::numeric_limits<float>::infinity()
                          : std::numeric_limits<float>::infinity();
    return true;
  }
  double wide;
  if (!token_to_double(number, wide)) return fail("number out of range for f64");
  out = narrow_to_float(wide);
  return true;
}

bool Reader::read_unsigned(std::uint32_t& out, std::uint32_t max, std::string_view what) {
  std::int64_t value;
  if (!read_integer(value, what)) return false;
  if (value < 0 || value > static_cast<std::int64_t>(max)) {
    return fail("number out of range for " + std::string(what));
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool Reader::read_integer(std::int64_t& out, std::string_view what) {
  // The start is saved so that type and range errors report at the start of the number, not after
  // it.
  const std::size_t at = offset();
  Number number;
  if (!scan_number(number, what)) return false;
  if (!number.integer) {
    seek(at);
    return fail("invalid type: number with a fraction or an exponent, expected " +
                std::string(what));
  }
  // Every target type fits well inside 2^62; larger magnitudes are out of range.
  if (!number.small || number.magnitude > (std::uint64_t{1} << 62)) {
    seek(at);
    return fail("number out of range for " + std::string(what));
  }
  const auto magnitude = static_cast<std::int64_t>(number.magnitude);
  out = number.negative ? -magnitude : magnitude;
  return true;
}

bool Reader::read_u16(std::uint16_t& out) {
  std::uint32_t value;
  if (!read_unsigned(value, UINT16_MAX, "u16")) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool Reader::read_i32(std::int32_t& out) {
  const std::size_t at = offset();
  std::int64_t value;
  if (!read_integer(value, "i32")) return false;
  // The 64-bit value is narrowed only after this range check, and on failure the reader seeks back
  // to the start of the number.
  if (value < INT32_MIN || value > INT32_MAX) {
    seek(at);
    return fail("number out of range for i32");
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace plotforge::core::json
