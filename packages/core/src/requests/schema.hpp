// The record layer of the JSON reader: how each request record maps to JSON,
// and the generic readers that follow those descriptions.
//
// A record is described once by `Schema<T>`: its name for messages and its
// fields in declared order (key, optional alias, member, presence). The same
// description serves the object form and the array form, and the tests' writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/requests.hpp"
#include "json/reader.hpp"

namespace plotforge::core::json {

// Required fields must appear. Optional ones are std::optional members and may be absent.
// Defaulted ones keep the value the record's constructor gave them, and only they may be dropped
// from the end of the array form.
enum class Presence { Required, Optional, Defaulted };

template <class T, class M>
struct Field {
  std::string_view key;
  std::string_view alias;  // empty: none
  // Pointer to the member that the field's value is read into, and that the round-trip writer
  // reads from.
  M T::*member;
  Presence presence;
};

// Detects std::optional members, so that field() can mark them Optional.
template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

// Presence follows from the member type alone: a std::optional member is Optional, and any other
// member is Required.
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, std::string_view alias = {}) {
  return {key, alias, member, IsOptional<M>::value ? Presence::Optional : Presence::Required};
}

// Takes no alias; a defaulted field answers only to its key.
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, {}, member, Presence::Defaulted};
}

// Field order is part of the wire format. It sets the element order of the array form and decides
// which missing field is reported first.
template <class T>
struct Schema;  // specialised per record below

// clang-format off
template <> struct Schema<RequestTransform> {
  static constexpr std::string_view name = "struct RequestTransform";
  static constexpr auto fields = std::make_tuple(
      field("ty", &RequestTransform::ty, "transformType"),
      field("vector", &RequestTransform::vector),
      field("min_range", &RequestTransform::min_range, "minRange"),
      field("max_range", &RequestTransform::max_range, "maxRange"));
};
template <> struct Schema<Parameter> {
  static constexpr std::string_view name = "struct Parameter";
  static constexpr auto fields = std::make_tuple(field("transform", &Parameter::transform));
};
// compressed is the only defaulted field here, so the array form may stop after res: [[1,2,3,4],2]
// decodes with compressed true.
template <> struct Schema<RequestHistogram> {
  static constexpr std::string_view name = "struct RequestHistogram";
  static constexpr auto fields = std::make_tuple(
      field("inner", &RequestHistogram::inner, "histogram"),
      field("res", &RequestHistogram::res),
      defaulted("compressed", &RequestHistogram::compressed));
};
template <> struct Schema<RequestGeometry> {
  static constexpr std::string_view name = "struct RequestGeometry";
  static constexpr auto fields = std::make_tuple(
      field("vertices", &RequestGeometry::vertices),
      field("rotation_degrees", &RequestGeometry::rotation_degrees, "rotationDegrees"));
};
template <> struct Schema<RequestGate> {
  static constexpr std::string_view name = "struct RequestGate";
  static constexpr auto fields = std::make_tuple(
      field("label_offset", &RequestGate::label_offset, "labelOffset"),
      field("ty", &RequestGate::ty, "type"),
      field("geometry", &RequestGate::geometry));
};
template <> struct Schema<StoreGraphRequest> {
  static constexpr std::string_view name = "struct StoreGraphRequest";
  static constexpr auto fields = std::make_tuple(
      field("x_axis", &StoreGraphRequest::x_axis, "xAxis"),
      field("y_axis", &StoreGraphRequest::y_axis, "yAxis"),
      field("histograms", &StoreGraphRequest::histograms),
      field("gates", &StoreGraphRequest::gates));
};
template <> struct Schema<Factor> {
  static constexpr std::string_view name = "struct Factor";
  static constexpr auto fields = std::make_tuple(
      field("name", &Factor::name), field("color", &Factor::color));
};
template <> struct Schema<Matrix> {
  static constexpr std::string_view name = "struct Matrix";
  static constexpr auto fields = std::make_tuple(
      field("columns", &Matrix::columns), field("rows", &Matrix::rows),
      field("values", &Matrix::values), field("errors", &Matrix::errors));
};
template <> struct Schema<StoreChartRequest> {
  static constexpr std::string_view name = "struct StoreChartRequest";
  static constexpr auto fields = std::make_tuple(
      field("name", &StoreChartRequest::name), field("legend", &StoreChartRequest::legend),
      field("data", &StoreChartRequest::data));
};
template <> struct Schema<Series> {
  static constexpr std::string_view name = "struct Series";
  static constexpr auto fields = std::make_tuple(
      field("name", &Series::name), field("values", &Series::values),
      field("annotations", &Series::annotations));
};
template <> struct Schema<SeriesData> {
  static constexpr std::string_view name = "struct SeriesData";
  static constexpr auto fields = std::make_tuple(field("series", &SeriesData::series));
};
template <> struct Schema<ChartLabels> {
  static constexpr std::string_view name = "struct ChartLabels";
  static constexpr auto fields = std::make_tuple(
      field("x", &ChartLabels::x), field("y", &ChartLabels::y));
};
template <> struct Schema<StoreSeriesRequest> {
  static constexpr std::string_view name = "struct StoreSeriesRequest";
  static constexpr auto fields = std::make_tuple(
      field("name", &StoreSeriesRequest::name), field("legend", &StoreSeriesRequest::legend),
      field("data", &StoreSeriesRequest::data), field("labels", &StoreSeriesRequest::labels));
};
template <> struct Schema<SpectralPopulationData> {
  static constexpr std::string_view name = "struct SpectralPopulationData";
  static constexpr auto fields = std::make_tuple(
      field("id", &SpectralPopulationData::id), field("name", &SpectralPopulationData::name),
      field("values", &SpectralPopulationData::values),
      field("wavelength", &SpectralPopulationData::wavelength));
};
template <> struct Schema<StoreSpectralGraphRequest> {
  static constexpr std::string_view name = "struct StoreSpectralGraphRequest";
  static constexpr auto fields = std::make_tuple(
      field("name", &StoreSpectralGraphRequest::name),
      field("labels", &StoreSpectralGraphRequest::labels),
      field("data", &StoreSpectralGraphRequest::data),
      field("columns", &StoreSpectralGraphRequest::columns),
      field("transform", &StoreSpectralGraphRequest::transform));
};
template <> struct Schema<StoreImagesRequest> {
  static constexpr std::string_view name = "struct StoreImagesRequest";
  static constexpr auto fields = std::make_tuple(field("uris", &StoreImagesRequest::uris));
};
// clang-format on

template <class T>
concept Described = requires {
  Schema<T>::fields;
};

// ---- readers, one overload per value type ----

bool read_value(Reader& r, std::string& out);
bool read_value(Reader& r, bool& out);
bool read_value(Reader& r, double& out);
bool read_value(Reader& r, float& out);
bool read_value(Reader& r, std::uint32_t& out);
bool read_value(Reader& r, std::uint16_t& out);
bool read_value(Reader& r, std::int32_t& out);
bool read_value(Reader& r, JsonValue& out);
bool read_value(Reader& r, Annotation& out);
bool read_value(Reader& r, Transform& out);
template <Described T>
bool read_value(Reader& r, T& out);
template <class T>
bool read_value(Reader& r, std::vector<T>& out);
template <class T>
bool read_value(Reader& r, std::array<T, 2>& out);
template <class T>
bool read_value(Reader& r, std::optional<T>& out);
template <class T>
bool read_value(Reader& r, std::map<std::string, T>& out);

// What a value type is called in "expected ..." messages.
template <class T>
constexpr std::string_view expected_name() {
  if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (Described<T>)
    return Schema<T>::name;
  else
    return "a value";
}

// An empty array yields no elements and still pairs enter with leave.
template <class T>
bool read_value(Reader& r, std::vector<T>& out) {
  if (r.peek() != '[') return r.fail_type("a sequence");
  if (!r.enter()) return false;
  r.advance();
  if (r.peek() == ']') {
    r.advance();
    r.leave();
    return true;
  }
  if constexpr (std::is_arithmetic_v<T>) {
    // Numbers contain no commas or brackets, so the count is exact for a
    // well-formed array; it is capped so that a malformed one cannot make us
    // reserve more than the largest histogram.
    constexpr std::size_t kMostReserved = std::size_t{1} << 26;
    // For example, "[1,2,3]" has 2 commas before its ']', so 3 slots are reserved. 1 << 26 is
    // 67108864 elements.
    out.reserve(std::min(r.commas_before_close() + 1, kMostReserved));
  }
  for (;;) {
    // The element is constructed in place and then read; on failure the partly filled vector is
    // left as it is.
    out.emplace_back();
    if (!read_value(r, out.back())) return false;
    const char c = r.peek();
    if (c == ',') {
      r.advance();
      continue;
    }
    if (c == ']') {
      r.advance();
      break;
    }
    // Running out of input names the list, as in the "list cut short" test; any other character is
    // a syntax error.
    return r.fail(r.at_end() ? "EOF while parsing a list" : "expected `,` or `]`");
  }
  r.leave();
  return true;
}

// For example, [1] fails with "invalid length 1, expected a pair", and [1,2,3] stops at the comma
// after the second element.
template <class T>
bool read_value(Reader& r, std::array<T, 2>& out) {
  if (r.peek() != '[') return r.fail_type("a pair");
  if (!r.enter()) return false;
  r.advance();
  for (std::size_t i = 0; i < 2; ++i) {
    if (r.peek() == ']') return r.fail("invalid length " + std::to_string(i) + ", expected a pair");
    if (i == 1 && !r.expect(',')) return false;
    if (!read_value(r, out[i])) return false;
  }
  if (r.peek() == ',') return r.fail("invalid length, expected a pair of two elements");
  if (!r.expect(']')) return false;
  r.leave();
  return true;
}

template <class T>
bool read_value(Reader& r, std::optional<T>& out) {
  // Only a literal null makes the optional empty. Any other value must be a valid T, so an
  // optional field never swallows a wrong type.
  if (r.peek() == 'n') {
    out.reset();
    return r.read_null();
  }
  out.emplace();
  return read_value(r, *out);
}

// Reads the members of the object whose '{' is next, each value through
// `member(key, key_at)`, key_at being where the key starts (for messages).
// `key` may point into `scratch`, which the next key reuses. On success the
// reader stands after the '}'.
template <class F>
bool read_members(Reader& r, std::string& scratch, F&& member) {
  r.advance();  // '{'
  if (r.peek() == '}') {
    r.advance();
    return true;
  }
  for (;;) {
    if (r.peek() != '"') return r.fail("key must be a string");
    const std::size_t key_at = r.offset();
    std::string_view key;
    // Keys are unescaped before comparison, so an escaped key matches a field name written
    // plainly.
    if (!r.read_string_view(key, scratch)) return false;
    if (!r.expect(':')) return false;
    if (!member(key, key_at)) return false;
    const char c = r.peek();
    if (c == ',') {
      r.advance();
      continue;
    }
    if (c == '}') {
      r.advance();
      return true;
    }
    // The '\0' test separates running out of input from some other character in the wrong place.
    return r.fail(c == '\0' ? "EOF while parsing an object" : "expected `,` or `}`");
  }
}

template <class T>
bool read_value(Reader& r, std::map<std::string, T>& out) {
  if (r.peek() != '{') return r.fail_type("a map");
  if (!r.enter()) return false;
  std::string scratch;
  // The key is copied into the map before the next key reuses scratch.
  const bool ok = read_members(r, scratch, [&](std::string_view key, std::size_t) {
    T value{};
    if (!read_value(r, value)) return false;
    // A repeated name keeps its last value.
    out.insert_or_assign(std::string(key), std::move(value));
    return true;
  });
  if (!ok) return false;
  r.leave();
  return true;
}

namespace detail {

template <class T, class M>
bool read_field(Reader& r, T& out, const Field<T, M>& f, std::string_view record) {
  if (read_value(r, out.*(f.member))) return true;
  std::string context = " in field `";
  context += f.key;
  context += "` of ";
  context += record;
  r.add_context(context);
  return false;
}

template <class T, std::size_t... I>
bool read_object(Reader& r, T& out, std::index_sequence<I...>) {
  constexpr auto& fields = Schema<T>::fields;
  constexpr std::size_t n = sizeof...(I);
  constexpr std::string_view record = Schema<T>::name;
  bool seen[n] = {};
  std::string scratch;
  const bool ok = read_members(r, scratch, [&](std::string_view key, std::size_t key_at) {
    int index = -1;
    ((index < 0 && (key == std::get<I>(fields).key ||
                    (!std::get<I>(fields).alias.empty() && key == std::get<I>(fields).alias))
          ? (void)(index = static_cast<int>(I))
          : (void)0),
     ...);
    // Unknown keys are skipped. The tests show such values may nest far deeper than declared
    // fields, but they must still be valid JSON and valid UTF-8.
    if (index < 0) return r.skip_value();
    if (seen[index]) {
      std::string name;
      ((index == static_cast<int>(I) ? (void)(name = std::get<I>(fields).key) : (void)0), ...);
      // The error points at the repeated key, and it names the field by its key even if the alias
      // was used.
      r.seek(key_at);
      return r.fail("duplicate field `" + name + "` in " + std::string(record));
    }
    seen[index] = true;
    bool read = true;
    ((index == static_cast<int>(I) ? (void)(read = read_field(r, out, std::get<I>(fields), record))
                                   : (void)0),
     ...);
    return read;
  });
  if (!ok) return false;
  // The first required field missing, in declared order. Optional fields are
  // already absent and defaulted ones hold their default from construction.
  std::string_view missing;
  ((missing.empty() && !seen[I] && std::get<I>(fields).presence == Presence::Required
        ? (void)(missing = std::get<I>(fields).key)
        : (void)0),
   ...);
  if (!missing.empty()) {
    // After read_members the reader stands just past the '}', so this moves to the '}' itself.
    r.seek(r.offset() - 1);
    return r.fail("missing field `" + std::string(missing) + "` in " + std::string(record));
  }
  return true;
}

template <class T, std::size_t... I>
bool read_array(Reader& r, T& out, std::index_sequence<I...>) {
  constexpr auto& fields = Schema<T>::fields;
  constexpr std::size_t n = sizeof...(I);
  constexpr std::string_view record = Schema<T>::name;
  r.advance();  // '['
  std::size_t count = 0;
  // An empty array ends before the first field, so count stays 0 and the length check below
  // refuses it unless every field is defaulted.
  bool ended = r.peek() == ']';
  bool ok = true;
  auto element = [&](const auto& f) {
    // Once a field fails or the ']' has been seen, the remaining calls of the fold do nothing.
    if (!ok || ended) return;
    if (count > 0) {
      const char c = r.peek();
      if (c == ']') {
        ended = true;
        return;
      }
      if (!r.expect(',')) {
        ok = false;
        return;
      }
    }
    ok = read_field(r, out, f, record);
    ++count;
  };
  (element(std::get<I>(fields)), ...);
  if (!ok) return false;
  // Every field was read but more elements follow: [[1,2,3,4],2,false,1] gives "invalid length,
  // expected struct RequestHistogram with 3 elements".
  if (!ended && r.peek() != ']') {
    return r.fail("invalid length, expected " + std::string(record) + " with " + std::to_string(n) +
                  " elements");
  }
  // Fewer elements than fields: only trailing defaulted fields may be left out.
  bool short_ok = true;
  ((I >= count && std::get<I>(fields).presence != Presence::Defaulted ? (void)(short_ok = false)
                                                                      : (void)0),
   ...);
  if (!short_ok) {
    return r.fail("invalid length " + std::to_string(count) + ", expected " + std::string(record) +
                  " with " + std::to_string(n) + " elements");
  }
  // The ']' is consumed here in both cases: when the fold saw it early, and when all fields were
  // read.
  r.advance();  // ']'
  return true;
}

}  // namespace detail

template <Described T>
bool read_value(Reader& r, T& out) {
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Schema<T>::fields)>>;
  // A record takes either form, chosen by its first character. Anything else, a string for
  // example, is a type error that names the record.
  const char c = r.peek();
  if (c != '{' && c != '[') return r.fail_type(Schema<T>::name);
  if (!r.enter()) return false;
  const bool ok = c == '{' ? detail::read_object(r, out, std::make_index_sequence<n>{})
                           : detail::read_array(r, out, std::make_index_sequence<n>{});
  // leave runs only when the record was read in full; on failure the error goes straight back up.
  if (ok) r.leave();
  return ok;
}

}  // namespace plotforge::core::json
