/*
 * Writes compact JSON into out_. Every value call first runs before_value, which adds a comma when
 * the innermost open container already has a member; has_members_ holds one such flag per open
 * container, pushed by each begin call and popped by its end. key sets after_key_, so the value
 * that follows gets no comma of its own.
 */
#include <core/json_writer.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace plotforge::core {

// With no container open, no comma is written; after a key the value belongs to that member, so
// the flag set by the key is left alone.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_members_.empty()) {
    if (has_members_.back()) out_.push_back(',');
    has_members_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(false);
}

void JsonWriter::end_object() {
  out_.push_back('}');
  if (!has_members_.empty()) has_members_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(false);
}

void JsonWriter::end_array() {
  out_.push_back(']');
  if (!has_members_.empty()) has_members_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  // 24 bytes hold any 64-bit integer, whose text is at most 20 characters including the sign.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void JsonWriter::number(double value) {
  before_value();
  append_json_number(out_, value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

// std::map iterates keys in std::string order, which compares bytes, so members come out sorted.
void JsonWriter::string_map(const std::map<std::string, std::string>& members) {
  begin_object();
  for (const auto& [name, value] : members) {
    key(name);
    string(value);
  }
  end_object();
}

// Only the quote, the backslash and bytes below 0x20 are escaped; '/', 0x7F and bytes above it are
// copied unchanged.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (u < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Scientific form gives the shortest round-trip digits as d[.ddd]e±x.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int k = static_cast<int>(digits.size());
  // For 123.456: sci is "1.23456e+02", digits "123456", k = 6, exp10 = 2 and p = 3, so the second
  // branch writes "123.456".
  int p = exp10 + 1;  // value = 0.d1...dk * 10^p

  if (std::signbit(value)) out.push_back('-');
  // Whole numbers of up to 16 digits get padding zeros and ".0": 100 gives digits "1" and p = 3,
  // so "100.0". 1e16 has p = 17 and takes the exponent form.
  if (k <= p && p <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(p - k), '0');
    out.append(".0");
  } else if (p >= 1 && p <= 16) {
    out.append(digits, 0, p);
    out.push_back('.');
    out.append(digits, p);
  } else if (p >= -4 && p <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-p), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    char ebuf[8];
    auto eend = std::to_chars(ebuf, ebuf + sizeof ebuf, p - 1).ptr;
    out.append(ebuf, eend);
  }
}

}  // namespace plotforge::core
