// The token layer of the strict JSON reader: whitespace, literals, strings,
// numbers, skipping and capturing whole values. The record layer
// (requests/schema.hpp) drives it field by field.
//
// Calls return false on failure after recording the first error; later
// failures never overwrite it. Nothing here recurses on input nesting.
#pragma once

#include <algorithm>
#include <cstring>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"

namespace plotforge::core::json {

// A scanned number token: its text and what the grammar saw in it.
struct Number {
  std::string_view text;
  bool integer = false;  // no fraction and no exponent
  bool negative = false;
  bool small = false;  // an integer that fits 64 bits: `magnitude` holds it
  std::uint64_t magnitude = 0;
  // Every digit (integer and fraction part) as one integer when it fits in
  // 64 bits, and the power of ten that scales it: value = significand * 10^exp10.
  bool significand_fits = false;
  std::uint64_t significand = 0;
  int exp10 = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view body)
      : data_(body.data()), end_(body.data() + body.size()), begin_(body.data()) {}

  // ---- position ----
  void skip_ws() {
    while (data_ < end_ && (*data_ == ' ' || *data_ == '\n' || *data_ == '\r' || *data_ == '\t')) {
      ++data_;
    }
  }
  // The next non-whitespace byte, or '\0' at the end of the body.
  char peek() {
    skip_ws();
    return data_ < end_ ? *data_ : '\0';
  }
  bool at_end() {
    skip_ws();
    return data_ >= end_;
  }
  std::size_t offset() const { return static_cast<std::size_t>(data_ - begin_); }
  void seek(std::size_t offset) { data_ = begin_ + offset; }
  void advance() {
    if (data_ < end_) ++data_;
  }
  // Consumes `c` (after whitespace) or fails with "expected `c`".
  bool expect(char c);

  // ---- nesting ----
  // Counts one more level for an array or object that is about to be read.
  // The commas before the next ']': for a flat array of numbers, one less
  // than its length, so its vector can be sized before it is read.
  std::size_t commas_before_close() const {
    const void* close = std::memchr(data_, ']', static_cast<std::size_t>(end_ - data_));
    const char* last = close ? static_cast<const char*>(close) : end_;
    return static_cast<std::size_t>(std::count(data_, last, ','));
  }
  bool enter();
  void leave() { --depth_; }
  int depth() const { return depth_; }

  // ---- tokens ----
  bool read_bool(bool& out);
  bool read_null();
  // A string into `out` (escapes decoded, UTF-8 checked).
  bool read_string(std::string& out);
  // A string as a view of the body when it holds no escape, else decoded into
  // `scratch` and viewed there.
  bool read_string_view(std::string_view& out, std::string& scratch);
  // A number token; `what` names the expected type when none is there.
  bool scan_number(Number& out, std::string_view what);

  // Number conversions, all strict. The `what` texts name the target type.
  bool read_f64(double& out);
  bool read_f32(float& out);
  // read_f32 with the common token read in line: up to 15 significant
  // digits, an optional fraction, no exponent. Such a token takes the same
  // steps as in read_f32 (the integer straight to float, else the exact
  // double division narrowed), so the value is the same bit for bit; every
  // other token, and every error, is left to read_f32.
  bool read_f32_common(float& out) {
    skip_ws();
    const char* p = data_;
    const bool negative = p < end_ && *p == '-';
    p += negative ? 1 : 0;
    if (p >= end_ || !digit(*p)) return read_f32(out);
    std::uint64_t m = 0;
    std::ptrdiff_t digits = 0;
    if (*p == '0') {
      ++p;  // a leading zero counts no digit, as in scan_number
    } else {
      const char* first = p;
      while (p < end_ && digit(*p) && p - first < 16)
        m = m * 10 + static_cast<unsigned>(*p++ - '0');
      digits = p - first;
    }
    int fraction = 0;
    if (p < end_ && *p == '.') {
      const char* first = ++p;
      while (p < end_ && digit(*p) && digits + (p - first) < 16) {
        m = m * 10 + static_cast<unsigned>(*p++ - '0');
      }
      fraction = static_cast<int>(p - first);
      if (fraction == 0) return read_f32(out);
      digits += fraction;
    }
    if (digits > 15 || (p < end_ && (digit(*p) || *p == 'e' || *p == 'E'))) return read_f32(out);
    if (fraction == 0) {
      const float v = static_cast<float>(m);
      out = negative ? -v : v;
    } else {
      static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double v = static_cast<double>(m) / kPowers[fraction];
      out = static_cast<float>(negative ? -v : v);
    }
    data_ = p;
    return true;
  }
  bool read_u32(std::uint32_t& out) { return read_unsigned(out, UINT32_MAX, "u32"); }
  bool read_u16(std::uint16_t& out);
  bool read_i32(std::int32_t& out);

  // Skips one well-formed value of any depth.
  bool skip_value() { return walk(nullptr, false); }
  // Reads one value, counting its nesting against kMaxJsonDepth, and appends
  // its compact text (whitespace outside strings dropped) to `capture`.
  bool capture_value(std::string& capture) { return walk(&capture, true); }
  // As capture_value without keeping the text.
  bool check_value() { return walk(nullptr, true); }

  // ---- errors ----
  bool fail(std::string message);
  // "invalid type: <what is next>, expected <expected>".
  bool fail_type(std::string_view expected);
  bool failed() const { return failed_; }
  // Appends "<text>" to the message once, for the innermost context only.
  void add_context(std::string_view text);
  JsonError take_error() &&;

  // What the next value is, for messages: "a string", "null", ...
  std::string_view describe_next();

 private:
  static bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
  bool read_unsigned(std::uint32_t& out, std::uint32_t max, std::string_view what);
  bool read_integer(std::int64_t& out, std::string_view what);
  bool read_literal(std::string_view word);
  // Moves past the characters of a string that need no decoding, checking
  // them; true at the closing quote or a backslash, else fails.
  bool skip_plain();
  bool skip_string();  // validates without keeping the text
  bool decode_string(std::string& out, const char* from);
  bool walk(std::string* capture, bool limit_depth);

  const char* data_;
  const char* end_;
  const char* begin_;
  int depth_ = 0;
  bool failed_ = false;
  bool has_context_ = false;
  std::string message_;
  std::size_t error_offset_ = 0;
};

}  // namespace plotforge::core::json
