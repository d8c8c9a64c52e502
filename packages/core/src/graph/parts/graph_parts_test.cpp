/*
 * Checks the request conversion layer. It covers AxisScale's type matching and range defaults,
 * convert_graph_request's gate handling and the order in which it reports failures, and
 * ImageRecord::from_entry's extraction of a file extension from ASCII, non-ASCII and malformed
 * paths.
 */
#include <core/graph_parts.hpp>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

// Every transform carries the values {0, 1, 2}, so each case can check that they reach the
// AxisScale unchanged.
RequestTransform transform(std::string ty, std::optional<double> min = std::nullopt,
                           std::optional<double> max = std::nullopt) {
  return RequestTransform{std::move(ty), {0, 1, 2}, min, max};
}

TEST(AxisScale, KindsAndRanges) {
  const struct {
    std::string ty;
    std::optional<double> min, max;
    AxisKind kind;
    double want_min, want_max;
  } accepted[] = {
      {"LINEAR", std::nullopt, std::nullopt, AxisKind::Linear, 0.0, 1024.0},
      {"linear", -5.0, 99.0, AxisKind::Linear, -5.0, 99.0},
      {"Log", 5.0, std::nullopt, AxisKind::Log, 0.0, 1024.0},
      {"Biex", std::nullopt, std::nullopt, AxisKind::Biex, 0.0, 1024.0},
      {"ArcTanh", std::nullopt, std::nullopt, AxisKind::Arctanh, 0.0, 1024.0},
  };
  // The Log case passes a min of 5 yet expects 0 and 1024, because only linear axes read the
  // requested range.
  for (const auto& c : accepted) {
    auto axis = AxisScale::from_request(transform(c.ty, c.min, c.max), 1);
    ASSERT_TRUE(axis) << c.ty;
    EXPECT_EQ(axis->kind, c.kind);
    EXPECT_EQ(axis->values, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(axis->min, c.want_min);
    EXPECT_EQ(axis->max, c.want_max);
    EXPECT_EQ(axis->vertical, 1);
  }
  const struct {
    std::string ty;
    std::string message;
  } refused[] = {
      {"logarithmic", "Transform type: logarithmic is not supported"},
      {"", "Transform type:  is not supported"},
      {"linear ", "Transform type: linear  is not supported"},
      {"LİNEAR", "Transform type: lİnear is not supported"},  // only ASCII is lower-cased
  };
  // The refused cases show that nothing is trimmed, that an empty type is rejected, and that the
  // message quotes the lowered text with non-ASCII letters left as they were.
  for (const auto& c : refused) {
    auto axis = AxisScale::from_request(transform(c.ty), 0);
    ASSERT_FALSE(axis) << c.ty;
    EXPECT_EQ(axis.error().message, c.message);
  }
}

// Builds a request that converts cleanly: two histograms, a first of resolution 2, two gates and
// both axes. Each test copies it and spoils one field.
StoreGraphRequest graph_request() {
  StoreGraphRequest r;
  r.histograms.push_back({{1, 2, 3, 4}, 2, false});
  r.histograms.push_back({std::vector<float>(128, 0.0f), 128, false});
  // Each gate is written as label offset, type, then geometry of vertices and rotation;
  // BuildsEveryPart checks that this maps to label_offset {1, 2}, vertices[0] {3.5, 7} and
  // rotation 30.
  r.gates = std::vector<RequestGate>{
      {{1, 2}, "Polygon", {{{3.5f, 7}, {1, 1}}, 30}},
      {{0, 0}, "rectangle", {{}, 0}},
  };
  r.x_axis = Parameter{transform("Linear")};
  r.y_axis = Parameter{transform("Log", 5.0)};
  return r;
}

TEST(ConvertGraphRequest, BuildsEveryPart) {
  auto parts = convert_graph_request(graph_request());
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->histograms.size(), 2u);
  EXPECT_EQ(parts->histograms[0].values, (std::vector<float>{1, 2, 3, 4}));
  ASSERT_TRUE(parts->gates);
  // The gate set takes resolution 2 from the first histogram, not 128 from the second.
  EXPECT_EQ(parts->gates->res, 2u);
  ASSERT_EQ(parts->gates->gates.size(), 2u);
  const Gate& g = parts->gates->gates[0];
  EXPECT_EQ(g.ty, "Polygon");
  EXPECT_EQ(g.vertices[0], (PointF32{3.5f, 7}));
  EXPECT_EQ(g.rotation, 30.0f);
  EXPECT_EQ(g.label_offset, (PointF32{1, 2}));
  ASSERT_TRUE(parts->x_axis && parts->y_axis);
  EXPECT_EQ(parts->x_axis->vertical, 0);
  EXPECT_EQ(parts->y_axis->vertical, 1);
  EXPECT_EQ(parts->y_axis->kind, AxisKind::Log);
}

TEST(ConvertGraphRequest, GateSetsAndFailureOrder) {
  StoreGraphRequest no_histograms = graph_request();
  no_histograms.histograms.clear();
  auto a = convert_graph_request(std::move(no_histograms));
  ASSERT_TRUE(a);
  // With no histograms, the gate set still exists and its resolution falls back to 0.
  EXPECT_EQ(a->gates->res, 0u);

  StoreGraphRequest empty_gates = graph_request();
  empty_gates.gates = std::vector<RequestGate>{};
  auto b = convert_graph_request(std::move(empty_gates));
  ASSERT_TRUE(b && b->gates);
  EXPECT_TRUE(b->gates->gates.empty());

  StoreGraphRequest no_gates = graph_request();
  no_gates.gates.reset();
  auto c = convert_graph_request(std::move(no_gates));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->gates);

  // A bad histogram is reported before a bad axis, and the x axis before the y axis.
  StoreGraphRequest both_bad = graph_request();
  // Both the second histogram and the x axis are invalid, but conversion stops at the histogram,
  // so the error holds a CoreError and not a RequestError.
  both_bad.histograms[1].inner.resize(5);
  both_bad.x_axis->transform.ty = "nope";
  auto d = convert_graph_request(std::move(both_bad));
  ASSERT_FALSE(d);
  EXPECT_EQ(std::get<CoreError>(d.error()).message, "Invalid Histogram Length: 5");

  StoreGraphRequest axes_bad = graph_request();
  // Both axes are invalid; the x axis is converted first, so its message is the one returned.
  axes_bad.x_axis->transform.ty = "x";
  axes_bad.y_axis->transform.ty = "y";
  auto e = convert_graph_request(std::move(axes_bad));
  ASSERT_FALSE(e);
  EXPECT_EQ(std::get<RequestError>(e.error()).message, "Transform type: x is not supported");
}

TEST(ImageRecord, FromEntry) {
  const auto text = [](std::string s) { return JsonValue{JsonValue::Kind::String, std::move(s)}; };
  const struct {
    JsonValue value;
    std::optional<std::string> format;
  } cases[] = {
      {text("/x/plot.png"), "png"},
      {text("/x/noext"), std::nullopt},
      {JsonValue{JsonValue::Kind::Number, "5"}, std::nullopt},
      {JsonValue{JsonValue::Kind::Null, "null"}, std::nullopt},
      {text("/x/y.d/z"), std::nullopt},
      {text("/data/a.tar.gz"), "gz"},
      {text("/x/.hidden"), "hidden"},
      {text("/x/bild.jpeg"), "jpeg"},
      {text("/x/Bild.PNG"), "PNG"},
      {text("/x/plot.png\n"), std::nullopt},
      {text("/x/a\nb.png"), std::nullopt},
      {text(""), std::nullopt},
      {text("/x/a."), std::nullopt},
      {text("/x/a.p-g"), std::nullopt},
      {text("/x/bild.größe"), "größe"},
      {text("/x/a.e\u0301"), "e\u0301"},  // a combining mark is a word character
      {text("/x/a.jp_g"), "jp_g"},
      {text("/x/a.\u0661\u0662"), "\u0661\u0662"},  // Arabic-Indic digits
  };
  // The extension is the run of Unicode word characters after the last full stop, reaching the
  // very end of the path. "/x/y.d/z" fails because '/' is not a word character. A final line feed,
  // or a line feed before the dot, fails. The case is kept as written, and only string values are
  // accepted.
  for (const auto& c : cases) {
    auto record = ImageRecord::from_entry("a", c.value);
    ASSERT_EQ(record.has_value(), c.format.has_value()) << c.value.text;
    if (record) {
      EXPECT_EQ(record->name, "a");
      EXPECT_EQ(record->path, c.value.text);
      EXPECT_EQ(record->format, *c.format);
    }
  }
}

}  // namespace
}  // namespace plotforge::core
