/*
 * Round-trips sample store bodies through a text writer and decode_json, once in each form.
 * TextWriter picks one overload per value type. For a record it walks Schema<T>::fields in
 * declared order, and it writes keys only when array_form is off. expect_round_trip writes a
 * record, decodes it, and compares the result with the original.
 */
#include "core/requests_decode.hpp"

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "core/transform_json.hpp"
#include "requests/schema.hpp"

// Every record written by the JSON writer (in object form and in array form)
// reads back equal. The writer below follows the same field descriptions as
// the reader, so a field added to a record is covered here too.
namespace plotforge::core {
namespace {

struct TextWriter {
  std::string out;
  // One flag governs every record nested in the value, so an array-form body is array form all the
  // way down. Transforms are the exception, because to_json always writes an object.
  bool array_form = false;

  void value(const std::string& s) { append_json_string(out, s); }
  void value(bool b) { out += b ? "true" : "false"; }
  void value(double d) { append_json_number(out, d); }
  void value(float f) { append_json_number(out, f); }
  void value(std::uint32_t v) { out += std::to_string(v); }
  void value(std::uint16_t v) { out += std::to_string(v); }
  void value(std::int32_t v) { out += std::to_string(v); }
  // Every kind except String is written back as its captured text, so a Number keeps "5" exactly
  // as given.
  void value(const JsonValue& v) {
    if (v.kind == JsonValue::Kind::String) {
      append_json_string(out, v.text);
    } else {
      out += v.text;
    }
  }
  void value(const Annotation& a) {
    out += '[';
    value(a.index);
    out += ',';
    value(a.text);
    out += ']';
  }
  void value(const Transform& t) { out += to_json(t); }
  template <class T>
  void value(const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      value(list[i]);
    }
    out += ']';
  }
  template <class T>
  void value(const std::array<T, 2>& pair) {
    out += '[';
    value(pair[0]);
    out += ',';
    value(pair[1]);
    out += ']';
  }
  template <class T>
  void value(const std::map<std::string, T>& map) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : map) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, k);
      out += ':';
      value(v);
    }
    out += '}';
  }
  // Absent optionals become null in both forms, so an array-form record always has one element per
  // field, defaulted ones included.
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      out += "null";
    }
  }
  // record.*(field.member) selects the member through the pointer in the schema entry.
  template <json::Described T>
  void value(const T& record) {
    out += array_form ? '[' : '{';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            if (!first) out += ',';
            first = false;
            if (!array_form) {
              append_json_string(out, field.key);
              out += ':';
            }
            value(record.*(field.member));
          };
          (one(f), ...);
        },
        json::Schema<T>::fields);
    out += array_form ? ']' : '}';
  }
};

// A failure prints the written body so that the form that broke can be seen.
template <class T>
void expect_round_trip(const T& record) {
  for (bool array_form : {false, true}) {
    TextWriter w{{}, array_form};
    w.value(record);
    auto back = decode_json<T>(w.out);
    ASSERT_TRUE(back) << w.out << "\n" << to_string(back.error());
    EXPECT_EQ(*back, record) << w.out;
  }
}

// The values stress the writer and the reader: a quote in a gate type, a backslash and a control
// byte in a name, 1e300 and 3e38f near the double and float tops, the u16 maximum 65535, and four
// raw-value kinds.
TEST(RoundTrip, EveryStoreBody) {
  StoreGraphRequest graph;
  graph.x_axis = Parameter{{"Linear", {0, 0.5, 1e300}, 2.5, std::nullopt}};
  graph.histograms = {{{1.5f, -0.0f, 0.1f, 3e38f}, 2, false}, {{}, 0, true}};
  graph.gates = std::vector<RequestGate>{{{1, 2}, "Poly\"gon", {{{3.5f, 7}, {-1e-30f, 2}}, 45.5f}}};
  expect_round_trip(graph);
  // A default graph has an empty histograms list and null optionals.
  expect_round_trip(StoreGraphRequest{});

  StoreChartRequest chart{"chart \\ \x01",
                          {{"a", {"A", "#fff"}}, {"b", {"B", "red"}}},
                          {{"c1", "c2"}, {"a", "b"}, {{1, 2}, {3, 4}}, std::nullopt}};
  expect_round_trip(chart);
  // errors goes from null to present, so both states of the optional are round-tripped.
  chart.data.errors = std::vector<std::vector<double>>{{0.1, 0.2}, {}};
  expect_round_trip(chart);

  StoreSeriesRequest series{
      "s",
      {{"x", {"X", "blue"}}},
      {{{"x", {{1, 2}, {3, 4}}, std::vector<Annotation>{{-1, "minus"}}}, {"y", {}, std::nullopt}}},
      ChartLabels{"x title", std::nullopt}};
  expect_round_trip(series);

  StoreSpectralGraphRequest spectral{"g",
                                     std::nullopt,
                                     {{"p1", "pop", {{1, 0.5}}, 488}, {"p2", "", {}, 65535}},
                                     {"FL1"},
                                     {transforms::Biex{262144, 0, 4.5, -10}}};
  expect_round_trip(spectral);
  // Switches the transform variant and gives labels a present value whose own fields are null.
  spectral.transform = {transforms::Log{1, 4}};
  spectral.labels = ChartLabels{};
  expect_round_trip(spectral);

  StoreImagesRequest images;
  images.uris["a"] = {JsonValue::Kind::String, "/x/a.png"};
  images.uris["b"] = {JsonValue::Kind::Number, "5"};
  images.uris["c"] = {JsonValue::Kind::Array, R"([1,{"k":null}])"};
  images.uris["d"] = {JsonValue::Kind::Null, "null"};
  expect_round_trip(images);
}

}  // namespace
}  // namespace plotforge::core
