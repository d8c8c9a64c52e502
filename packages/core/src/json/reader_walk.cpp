// Skipping and capturing whole values without recursion: the nesting of the
// input lives in a byte stack, never on the native stack.
#include <vector>

#include "json/reader.hpp"

namespace plotforge::core::json {

// Each outer pass reads one value: the switch reads a scalar or opens a container, then the inner
// loop consumes commas and closers until the next value starts or the stack empties. For "[1,{}]":
// '[' opens, 1 is read, ',' breaks out, '{' closes empty, and ']' pops the last entry, so the walk
// returns true.
bool Reader::walk(std::string* capture, bool limit_depth) {
  // One byte per open container: '{' or '['. The only memory that grows with
  // the nesting of the input, one byte per level.
  std::vector<char> open;
  // enter() has raised depth_ for each container still open when an error stops the walk, so the
  // depth is reset to this value on failure.
  const int base_depth = depth_;
  auto put = [&](const char* from, const char* to) {
    if (capture) capture->append(from, to);
  };
  auto open_container = [&](char kind) {
    if (limit_depth && !enter()) return false;
    open.push_back(kind);
    put(data_, data_ + 1);
    ++data_;
    return true;
  };
  // Reads an object key and its colon, then the caller loops back so the outer switch reads the
  // member's value.
  auto key = [&]() {
    if (peek() != '"') return fail("key must be a string");
    const char* from = data_;
    if (!skip_string()) return false;
    put(from, data_);
    if (!expect(':')) return false;
    // expect skipped any whitespace before the colon, so only the colon itself goes into the
    // capture.
    if (capture) capture->push_back(':');
    return true;
  };
  // A lambda, so a return inside either loop leaves both at once and the depth reset below still
  // runs.
  bool ok = [&]() {
    for (;;) {
      // A value.
      const char c = peek();
      const char* from = data_;
      bool closed_empty = false;
      switch (c) {
        case '{':
          if (!open_container('{')) return false;
          if (peek() == '}') {
            closed_empty = true;
          } else if (!key()) {
            return false;
          } else {
            continue;
          }
          break;
        case '[':
          if (!open_container('[')) return false;
          if (peek() == ']') {
            closed_empty = true;
          } else {
            continue;
          }
          break;
        case '"':
          if (!skip_string()) return false;
          put(from, data_);
          break;
        case 't':
          if (!read_literal("true")) return false;
          put(from, data_);
          break;
        case 'f':
          if (!read_literal("false")) return false;
          put(from, data_);
          break;
        case 'n':
          if (!read_literal("null")) return false;
          put(from, data_);
          break;
        default: {
          if (c != '-' && (c < '0' || c > '9')) {
            if (c == '\0') return fail("EOF while parsing a value");
            return fail("expected value");
          }
          Number number;
          if (!scan_number(number, "a value")) return false;
          put(from, data_);
          break;
        }
      }
      if (closed_empty) {
        put(data_, data_ + 1);
        ++data_;
        open.pop_back();
        if (limit_depth) leave();
      }
      // After a value: commas and closers until the next value starts.
      for (;;) {
        if (open.empty()) return true;
        const char next = peek();
        const char closer = open.back() == '{' ? '}' : ']';
        if (next == ',') {
          put(data_, data_ + 1);
          ++data_;
          // In an object a key must follow the comma. A trailing comma, as in "[1,]", reaches the
          // switch with ']' and fails with "expected value".
          if (open.back() == '{' && !key()) return false;
          break;
        }
        if (next == closer) {
          put(data_, data_ + 1);
          ++data_;
          open.pop_back();
          if (limit_depth) leave();
          continue;
        }
        if (next == '\0') return fail("EOF while parsing a value");
        return fail(open.back() == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
  }();
  if (!ok) depth_ = base_depth;
  return ok;
}

}  // namespace plotforge::core::json
