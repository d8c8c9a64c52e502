// Writes JSON text in the one form every reply of the service uses: compact
// (no blank or line break outside strings), members in the order the caller
// writes them, numbers in their shortest round-trip form.
//
//   JsonWriter w;
//   w.begin_object();
//   w.key("href"); w.string(href);
//   w.key("id");   w.string(id);
//   w.end_object();
//   std::string text = std::move(w).take();
//
// The writer only formats: it does not check that keys and values alternate
// or that every object is closed. Objects keyed by names (rather than records
// with declared members) must be written in ascending byte order of the names;
// `string_map` does that for the common case of text values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plotforge::core {

class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; the value call that follows writes its value.
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  // Shortest round-trip form; infinities and NaN are written as null.
  void number(double value);
  void boolean(bool value);
  void null();

  // An object of text values, members in ascending byte order of the names
  // (std::map's order for std::string keys).
  void string_map(const std::map<std::string, std::string>& members);

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  // One entry per open object or list: whether a member was written yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// Appends a 64-bit float by the writer's number rules (null when not finite).
void append_json_number(std::string& out, double value);

}  // namespace plotforge::core
