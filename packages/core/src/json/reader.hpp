// The token layer of the strict JSON reader: whitespace, literals, strings,
// numbers, skipping and capturing whole values. The record layer
// (requests/schema.hpp) drives it field by field.
//
// Calls return false on failure after recording the first error; later
// failures never overwrite it. Nothing here recurses on input nesting.
#pragma once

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
