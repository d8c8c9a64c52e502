// application/x-www-form-urlencoded reading of the chart, series chart,
// spectral graph and image queries.
#include "core/query.hpp"

#include <functional>
#include <string>
#include <vector>

#include "query/query_text.hpp"

namespace plotforge::core {
namespace {

// One field: its key, and how a value text fills it (false with `error`).
template <class T>
struct FormField {
  // Compared byte for byte with the percent-decoded, lossily repaired key, so case and escapes
  // matter only after decoding.
  std::string_view key;
  // Returns false after setting `error`, and read_form_query appends " in field `key`" to that
  // text.
  std::function<bool(T&, const std::string&, std::string&)> fill;
  // Checked only after every pair has been read; a required field that never appears gives
  // "missing field".
  bool required = false;
};

// Stores the value as given and never fails, so `label_color=` sets a present empty string rather
// than leaving the field absent.
template <class T, class M>
FormField<T> text_field(std::string_view key, M T::*member, bool required = false) {
  return {key,
          [member](T& r, const std::string& v, std::string&) {
            r.*member = v;
            return true;
          },
          required};
}

// An empty value is refused by parse_unsigned, so `width=` counts as an error here, not as
// absence.
template <class T>
FormField<T> u32_field(std::string_view key, std::optional<std::uint32_t> T::*member) {
  return {key, [member](T& r, const std::string& v, std::string& error) {
            std::uint32_t n;
            if (!query::parse_unsigned(v, n, error)) return false;
            r.*member = n;
            return true;
          }};
}

// Only the exact lowercase `true` and `false` are accepted.
template <class T>
FormField<T> bool_field(std::string_view key, std::optional<bool> T::*member) {
  return {key, [member](T& r, const std::string& v, std::string& error) {
            bool b;
            if (!query::parse_bool(v, b, error)) return false;
            r.*member = b;
            return true;
          }};
}

// An enumeration given by its variant texts in variant order.
template <class T, class E, class M>
FormField<T> enum_field(std::string_view key, M T::*member, std::vector<std::string_view> names,
                        bool required = false) {
  // The index of the matching name is cast to E, so `names` must follow the enumerator order from
  // zero. For example, `Bar` is at index 1 and gives ChartType(1). Matching is case-sensitive, so
  // `pie` is refused.
  return {key,
          [member, names](T& r, const std::string& v, std::string& error) {
            for (std::size_t i = 0; i < names.size(); ++i) {
              if (v == names[i]) {
                r.*member = static_cast<E>(i);
                return true;
              }
            }
            error = "unknown variant `" + v + "`";
            return false;
          },
          required};
}

// The position of each text is its enumerator value; reordering a table changes which variant it
// reads as.
const std::vector<std::string_view> kChartTypes = {"Pie", "Bar"};
const std::vector<std::string_view> kEllipsisStyles = {"Pre", "Post"};
const std::vector<std::string_view> kScaleTypes = {"Linear", "Logarithmic"};

// Declared only; each request type gets its table from one of the specializations below.
template <class T>
std::vector<FormField<T>> fields_of();

template <>
std::vector<FormField<GetChartRequest>> fields_of() {
  using R = GetChartRequest;
  // `id` and `chart_type` are the required fields; everything else stays unset when absent.
  return {
      text_field("id", &R::id, true),
      enum_field<R, ChartType>("chart_type", &R::chart_type, kChartTypes, true),
      u32_field("width", &R::width),
      u32_field("height", &R::height),
      bool_field("show_labels", &R::show_labels),
      bool_field("show_errors", &R::show_errors),
      text_field("label_color", &R::label_color),
      text_field("font_family", &R::font_family),
      enum_field<R, EllipsisStyle>("ellipsis_style", &R::ellipsis_style, kEllipsisStyles),
      enum_field<R, ScaleType>("scale_type", &R::scale_type, kScaleTypes),
      {"max",
       [](R& r, const std::string& v, std::string& error) {
         // An empty or non-numeric `max` is refused, since the float syntax check needs at least
         // one digit.
         double d;
         if (!query::parse_f64(v, d, error)) return false;
         r.max = d;
         return true;
       }},
  };
}

template <>
std::vector<FormField<GetSeriesChartRequest>> fields_of() {
  using R = GetSeriesChartRequest;
  return {
      text_field("id", &R::id, true),
      u32_field("width", &R::width),
      u32_field("height", &R::height),
      bool_field("show_labels", &R::show_labels),
      bool_field("show_errors", &R::show_errors),
      text_field("label_color", &R::label_color),
      text_field("font_family", &R::font_family),
      enum_field<R, EllipsisStyle>("ellipsis_style", &R::ellipsis_style, kEllipsisStyles),
      text_field("annotation_color", &R::annotation_color),
      enum_field<R, ScaleType>("scale_type", &R::scale_type, kScaleTypes),
  };
}

template <>
std::vector<FormField<GetSpectralGraphRequest>> fields_of() {
  using R = GetSpectralGraphRequest;
  return {text_field("id", &R::id, true), u32_field("width", &R::width),
          u32_field("height", &R::height)};
}

template <>
std::vector<FormField<GetImageRequest>> fields_of() {
  return {text_field("id", &GetImageRequest::id, true)};
}

}  // namespace

template <class T>
Expected<T, QueryError> read_form_query(std::string_view query) {
  // Built once per instantiation, on the first call, and shared by every later call.
  static const std::vector<FormField<T>> fields = fields_of<T>();
  T out{};
  // Indexed in parallel with `fields`, so each flag belongs to the field at the same position.
  std::vector<bool> seen(fields.size(), false);
  std::size_t pos = 0;
  // `<=` lets the text after the last `&` (or the whole query when there is none) be read. For
  // `a&b`: pos 0 gives `a`, then pos 2 gives `b`, then pos becomes 4 and the loop ends. An empty
  // query runs once with an empty pair.
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(pos, end - pos);
    pos = end + 1;
    // Leading, trailing or doubled `&` give empty pairs, which are skipped.
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Without `=`, `substr(0, npos)` is the whole pair and the value is empty. Bad UTF-8 in either
    // part is replaced rather than refused.
    const std::string key = query::utf8_lossy(query::percent_decode(pair.substr(0, eq)));
    const std::string value = eq == std::string_view::npos
                                  ? std::string()
                                  : query::utf8_lossy(query::percent_decode(pair.substr(eq + 1)));
    // A key that matches no field falls through silently, so unknown keys may repeat freely.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].key) continue;
      // A second occurrence is refused before it is parsed, even when the value is the same.
      if (seen[i]) return fail(QueryError{"duplicate field `" + key + "`"});
      seen[i] = true;
      std::string error;
      if (!fields[i].fill(out, value, error)) {
        return fail(QueryError{error + " in field `" + key + "`"});
      }
      break;
    }
  }
  // Runs after every pair, so a bad or duplicate value is reported before a missing required
  // field.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return fail(QueryError{"missing field `" + std::string(fields[i].key) + "`"});
    }
  }
  return out;
}

// The definition lives only here, so these four types are the ones other files can read.
template Expected<GetChartRequest, QueryError> read_form_query<GetChartRequest>(std::string_view);
template Expected<GetSeriesChartRequest, QueryError> read_form_query<GetSeriesChartRequest>(
    std::string_view);
template Expected<GetSpectralGraphRequest, QueryError> read_form_query<GetSpectralGraphRequest>(
    std::string_view);
template Expected<GetImageRequest, QueryError> read_form_query<GetImageRequest>(std::string_view);

}  // namespace plotforge::core
