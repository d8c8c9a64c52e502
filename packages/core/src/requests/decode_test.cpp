/*
 * Tests decode_json on the request records and the Transform, covering both the accepted forms and
 * the exact errors for refused bodies. run_cases drives tables of named bodies. A null expected
 * error means the body must decode; otherwise the message must contain the given text and the
 * error offset must fall inside the body. The number tests compare float and double results with
 * exact values and with std::from_chars. The limit tests build deeply nested arrays with
 * nested_arrays to probe the depth limit, and they also cover UTF-8 checks and a large string.
 */
#include "core/requests_decode.hpp"

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

using ::testing::HasSubstr;

// For example, nested_arrays(2, "x") is "[[x]]"; the inner text goes between the opening and
// closing brackets.
std::string nested_arrays(int levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

struct Case {
  const char* name;
  std::string body;
  // The offset check in run_cases keeps error positions from pointing past the end of a body.
  const char* error;  // nullptr: decodes; else a substring of the message
};

template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto result = decode_json<T>(c.body);
    if (c.error == nullptr) {
      // A body that should decode but does not prints its full error, with line and column.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << to_string(result.error());
    } else if (result) {
      ADD_FAILURE() << c.name << ": decoded, expected \"" << c.error << "\"";
    } else {
      EXPECT_THAT(result.error().message, HasSubstr(c.error)) << c.name;
      EXPECT_LE(result.error().offset, c.body.size()) << c.name;
    }
  }
}

// Covers the defaulted field. compressed becomes true when the object omits it and when the array
// form stops after res; the "histogram" alias fills inner.
TEST(DecodeHistogram, CompressedDefaultsToTrue) {
  auto h = decode_json<RequestHistogram>(R"({"inner":[0,5,3,1],"res":2})");
  ASSERT_TRUE(h) << to_string(h.error());
  EXPECT_EQ(h->inner, (std::vector<float>{0, 5, 3, 1}));
  EXPECT_EQ(h->res, 2u);
  EXPECT_TRUE(h->compressed);
  auto plain = decode_json<RequestHistogram>(R"({"inner":[0,5,3,1],"res":2,"compressed":false})");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->compressed);
  auto short_array = decode_json<RequestHistogram>("[[1,2,3,4],2]");
  ASSERT_TRUE(short_array);
  EXPECT_TRUE(short_array->compressed);
  auto alias = decode_json<RequestHistogram>(R"({"histogram":[1],"res":1})");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->inner, std::vector<float>{1});
}

// Each refused shape names the part of the message that matters. Zero and 4294967295 mark the two
// ends of u32, and the trailing comma inside inner is refused as a type error.
TEST(DecodeHistogram, RefusedShapes) {
  run_cases<RequestHistogram>({
      {"compressed null", R"({"inner":[1],"res":1,"compressed":null})", "expected a boolean"},
      {"one element", "[[1,2,3,4]]", "invalid length 1"},
      {"four elements", "[[1,2,3,4],2,false,1]", "invalid length"},
      {"res fraction", R"({"inner":[],"res":2.0})", "fraction or an exponent"},
      {"res exponent", R"({"inner":[],"res":1e3})", "fraction or an exponent"},
      {"res negative", R"({"inner":[],"res":-1})", "out of range for u32"},
      {"res too large", R"({"inner":[],"res":4294967296})", "out of range for u32"},
      {"res zero", R"({"inner":[],"res":0})", nullptr},
      {"res max", R"({"inner":[],"res":4294967295})", nullptr},
      {"res string", R"({"inner":[],"res":"2"})", "invalid type: a string, expected u32"},
      {"missing res", R"({"inner":[]})", "missing field `res` in struct RequestHistogram"},
      {"alias duplicate", R"({"inner":[],"histogram":[],"res":1})", "duplicate field `inner`"},
      {"same key twice", R"({"res":1,"inner":[],"res":1})", "duplicate field `res`"},
      {"f64 overflow", R"({"inner":[1e400],"res":1})", "out of range for f64"},
      {"not a record", R"("histogram")", "expected struct RequestHistogram"},
      {"trailing comma", R"({"inner":[1,],"res":1})", "invalid type"},
  });
}

// f32 values are reached through f64: 1e39 becomes infinity, 1e-400 becomes zero instead of an
// error, and signed zeros keep their sign for both widths.
TEST(DecodeNumbers, F32ThroughF64AndSignedZero) {
  auto h = decode_json<RequestHistogram>(
      "[[1e39,-1e39,-0,0.1,16777217,1e-400,-0.0,3.4028235677973366e38],1]");
  ASSERT_TRUE(h) << to_string(h.error());
  const auto& v = h->inner;
  EXPECT_EQ(v[0], INFINITY);
  EXPECT_EQ(v[1], -INFINITY);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_TRUE(std::signbit(v[2]));
  EXPECT_EQ(v[3], static_cast<float>(0.1));
  // 16777217 is 2^24 + 1, which lies halfway between two floats and goes to the even one, 2^24.
  EXPECT_EQ(v[4], 16777216.0f);  // integer rounded straight to the nearest float
  EXPECT_EQ(v[5], 0.0f);
  EXPECT_TRUE(std::signbit(v[6]));
  EXPECT_EQ(v[7], INFINITY);  // FLT_MAX plus half an ulp rounds up

  auto t = decode_json<RequestTransform>(R"({"ty":"x","vector":[-0,1.5e300,-1e-400,7]})");
  ASSERT_TRUE(t) << to_string(t.error());
  EXPECT_TRUE(std::signbit(t->vector[0]));
  EXPECT_EQ(t->vector[1], 1.5e300);
  EXPECT_TRUE(std::signbit(t->vector[2]));
  EXPECT_EQ(t->vector[3], 7.0);
}

// Integer literals too wide for 64 bits must round once from their decimal digits to f32, not
// first to f64 and then again.
TEST(DecodeNumbers, F32IntegersBeyond64BitsRoundOnceFromTheDigits) {
  const std::string beyond_f64 = "1" + std::string(400, '0');
  const struct {
    std::string literal;
    float want;
  } cases[] = {
      // 2^70 + 2^46 + 1: above the tie between two floats, so it rounds up.
      {"1180591691086155481089", 0x1.000002p70f},
      {"-1180591691086155481089", -0x1.000002p70f},
      {"1180591691086155481088", 0x1p70f},  // the tie itself: to even
      {"-9223372036854775809", -0x1p63f},   // just past the signed 64-bit range
      {"18446744073709551617", 0x1p64f},
      {"1" + std::string(39, '0'), INFINITY},  // past the float range
      {"-1" + std::string(39, '0'), -INFINITY},
  };
  for (const auto& c : cases) {
    auto h = decode_json<RequestHistogram>("[[" + c.literal + "],1]");
    ASSERT_TRUE(h) << c.literal << ": " << to_string(h.error());
    EXPECT_EQ(h->inner[0], c.want) << c.literal;
  }
  // 10^400 is refused for the f64 range even though the target is f32, while 10^39 above becomes
  // infinity.
  auto h = decode_json<RequestHistogram>("[[" + beyond_f64 + "],1]");
  ASSERT_FALSE(h);
  EXPECT_NE(to_string(h.error()).find("out of range for f64"), std::string::npos)
      << to_string(h.error());
}

TEST(DecodeNumbers, AgreeWithFromCharsOnRandomLiterals) {
  // The exact fast path and the fallback must both round correctly.
  std::mt19937_64 rng(99);
  std::string body = R"({"ty":"x","vector":[)";
  std::vector<std::string> literals;
  for (int i = 0; i < 3000; ++i) {
    std::string t = (rng() % 3 == 0) ? "-" : "";
    // Up to 18 integer digits, an optional fraction of up to 8 digits, and an optional exponent
    // from -30 to 29.
    t += std::to_string(rng() % 1000000000000000000ull);
    if (rng() % 2) {
      t += ".";
      t += std::to_string(rng() % 100000000ull);
    }
    if (rng() % 3 == 0) t += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    literals.push_back(t);
    body += (i ? "," : "") + t;
  }
  body += "]}";
  auto t = decode_json<RequestTransform>(body);
  ASSERT_TRUE(t) << to_string(t.error());
  for (std::size_t i = 0; i < literals.size(); ++i) {
    // The expected value comes from std::from_chars on the same text.
    double want;
    std::from_chars(literals[i].data(), literals[i].data() + literals[i].size(), want);
    ASSERT_EQ(t->vector[i], want) << literals[i];
  }
  // A 20-digit integer that fits 64 bits converts straight to f32.
  auto h = decode_json<RequestHistogram>("[[18446744073709551615,9007199254740993],1]");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->inner[0], static_cast<float>(18446744073709551615ull));
  EXPECT_EQ(h->inner[1], static_cast<float>(9007199254740993ull));
}

// u16 and i32 bounds, number grammar, and the pair and annotation shapes. For i32, -2147483648 is
// accepted and 2147483648 is refused.
TEST(DecodeNumbers, IntegerRangesAndGrammar) {
  run_cases<SpectralPopulationData>({
      {"wavelength 488", R"({"id":"a","name":"b","values":[],"wavelength":488})", nullptr},
      {"wavelength 65536", R"({"id":"a","name":"b","values":[],"wavelength":65536})",
       "out of range for u16"},
      {"leading zero", R"({"id":"a","name":"b","values":[],"wavelength":01})", "leading zero"},
      {"bare minus", R"({"id":"a","name":"b","values":[],"wavelength":-})", "invalid number"},
      {"pair of three", R"({"id":"a","name":"b","values":[[1,2,3]],"wavelength":1})",
       "expected a pair"},
      {"pair of one", R"({"id":"a","name":"b","values":[[1]],"wavelength":1})", "invalid length 1"},
  });
  run_cases<Series>({
      {"index -1", R"({"name":"s","values":[],"annotations":[[-1,"t"]]})", nullptr},
      {"index too large", R"({"name":"s","values":[],"annotations":[[2147483648,"t"]]})",
       "out of range for i32"},
      {"index min", R"({"name":"s","values":[],"annotations":[[-2147483648,"t"]]})", nullptr},
      {"text first", R"({"name":"s","values":[],"annotations":[["t",1]]})", "expected i32"},
  });
}

// The array form lists every field in declared order, with null for each absent optional.
TEST(DecodeGraph, ArrayFormAndAliases) {
  auto g = decode_json<StoreGraphRequest>(R"([null,null,[[[1,2],1]],null])");
  ASSERT_TRUE(g) << to_string(g.error());
  EXPECT_FALSE(g->x_axis);
  EXPECT_FALSE(g->gates);
  ASSERT_EQ(g->histograms.size(), 1u);

  // camelCase aliases on both the outer and the nested records decode into the snake_case members.
  auto camel = decode_json<StoreGraphRequest>(R"({
    "xAxis": {"transform": {"transformType": "Linear", "vector": [0, 1], "minRange": 2, "maxRange": 3}},
    "histograms": [{"histogram": [1], "res": 1, "compressed": false}],
    "gates": [{"labelOffset": [1, 2], "type": "Polygon",
               "geometry": {"vertices": [[3.5, 7]], "rotationDegrees": 45}}]})");
  ASSERT_TRUE(camel) << to_string(camel.error());
  ASSERT_TRUE(camel->x_axis);
  EXPECT_EQ(camel->x_axis->transform.ty, "Linear");
  EXPECT_EQ(camel->x_axis->transform.min_range, 2.0);
  EXPECT_EQ(camel->x_axis->transform.max_range, 3.0);
  ASSERT_TRUE(camel->gates);
  const RequestGate& gate = camel->gates->at(0);
  EXPECT_EQ(gate.ty, "Polygon");
  EXPECT_EQ(gate.label_offset, (PointF32{1, 2}));
  EXPECT_EQ(gate.geometry.vertices.at(0), (PointF32{3.5f, 7.0f}));
  EXPECT_EQ(gate.geometry.rotation_degrees, 45.0f);
}

// Refused whole bodies: wrong array length, cut-off input, a key given under both its name and its
// alias, keys that differ in case, nothing but whitespace, trailing text, and wrong types. Unknown
// keys are skipped, but only when well formed.
TEST(DecodeGraph, RefusedBodies) {
  run_cases<StoreGraphRequest>({
      {"array of three", R"([null,null,[]])", "invalid length 3"},
      {"list cut short", "[null,null,[[[2", "EOF while parsing a list"},
      {"both axis keys", R"({"xAxis":null,"x_axis":null,"histograms":[]})",
       "duplicate field `x_axis`"},
      {"key case differs", R"({"Histograms":[]})", "missing field `histograms`"},
      {"empty body", "", "EOF"},
      {"whitespace body", " \n", "EOF"},
      {"trailing garbage", R"({"histograms":[]} x)", "trailing characters"},
      {"trailing line feed", "{\"histograms\":[]}\n", nullptr},
      {"unknown keys skipped", R"({"zz":{"a":[1,{"b":"\u00e9"}]},"histograms":[]})", nullptr},
      {"unknown key malformed", R"({"zz":[1,],"histograms":[]})", "expected value"},
      {"string for record", R"({"histograms":["x"]})", "expected struct RequestHistogram"},
      {"null histograms", R"({"histograms":null})", "expected a sequence"},
      {"axis not a record", R"({"x_axis":1,"histograms":[]})", "expected struct Parameter"},
  });
}

TEST(DecodeGraph, FieldIsNamedInTheMessage) {
  auto r = decode_json<StoreGraphRequest>(R"({"histograms":[{"histogram":["a"],"res":1}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "invalid type: a string, expected f32 in field `inner` of struct RequestHistogram");
  // Offset 29 is the opening quote of "a", the bad element itself, not the start of the field.
  EXPECT_EQ(r.error().offset, 29u);
  EXPECT_EQ(to_string(r.error()), r.error().message + " at line 1 column 30");
}

// Unknown members may nest 100000 deep and still be skipped. The same depth under a declared field
// fails first on its type. Invalid UTF-8 is refused even inside a skipped value.
TEST(DecodeLimits, NestingAndStrings) {
  const std::string deep_unknown = nested_arrays(100000);
  run_cases<StoreSeriesRequest>({
      {"500 deep unknown",
       R"({"name":"n","legend":{},"data":{"series":[{"name":"s","values":[],"x":)" +
           nested_arrays(500) + "}]}}",
       nullptr},
      {"100000 deep unknown",
       R"({"name":"n","legend":{},"data":{"series":[],"x":)" + deep_unknown + "}}", nullptr},
      {"100000 deep unclosed", R"({"name":"n","x":)" + std::string(100000, '['), "EOF"},
      {"100000 deep declared", R"({"name":"n","legend":)" + deep_unknown + "}", "expected a map"},
      {"bad utf-8", "{\"name\":\"\xC3\x28\",\"legend\":{},\"data\":{\"series\":[]}}",
       "invalid UTF-8"},
      {"overlong utf-8", "{\"name\":\"\xC0\xAF\",\"legend\":{},\"data\":{\"series\":[]}}",
       "invalid UTF-8"},
      {"surrogate utf-8", "{\"name\":\"\xED\xA0\x80\",\"legend\":{},\"data\":{\"series\":[]}}",
       "invalid UTF-8"},
      {"bad utf-8 skipped",
       "{\"x\":\"\xFF\",\"name\":\"n\",\"legend\":{},\"data\":{\"series\":[]}}", "invalid UTF-8"},
      {"lone surrogate", R"({"name":"\ud800","legend":{},"data":{"series":[]}})",
       "lone leading surrogate"},
      {"lone trailing", R"({"name":"\udc00x","legend":{},"data":{"series":[]}})",
       "lone trailing surrogate"},
      {"bad escape", R"({"name":"\q","legend":{},"data":{"series":[]}})", "invalid escape"},
      {"raw control", "{\"name\":\"a\tb\",\"legend\":{},\"data\":{\"series\":[]}}",
       "control character"},
      {"unterminated", R"({"name":"abc)", "EOF while parsing a string"},
      {"labels null", R"({"name":"n","legend":{},"data":{"series":[]},"labels":null})", nullptr},
  });
  // A huge string decodes once, into its own buffer.
  const std::string big(8 << 20, 'a');
  auto r = decode_json<Factor>(R"({"name":")" + big + R"(","color":"c"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name.size(), big.size());
}

// Both bodies put the arrays two objects deep, so the same count passes: 125 decodes and 126 is
// refused. The spectral case shows the extra member inside a transform object is checked against
// the limit too.
TEST(DecodeLimits, DepthCountsFromTheBody) {
  auto uris = [](int arrays) { return R"({"uris":{"a":)" + nested_arrays(arrays) + "}}"; };
  run_cases<StoreImagesRequest>({
      {"125 arrays", uris(125), nullptr},
      {"126 arrays", uris(126), "recursion limit exceeded"},
      {"100000 arrays", uris(100000), "recursion limit exceeded"},
  });
  auto spectral = [](int arrays) {
    return R"({"name":"n","data":[],"columns":[],"transform":{"type":"Linear","min":0,"max":1,"x":)" +
           nested_arrays(arrays) + "}}";
  };
  run_cases<StoreSpectralGraphRequest>({
      {"125 arrays", spectral(125), nullptr},
      {"126 arrays", spectral(126), "recursion limit exceeded"},
  });
}

// Repeated map keys keep the last value. Escapes decode to UTF-8, and the std::map orders names by
// byte, so the four-byte emoji sorts after "z".
TEST(DecodeCharts, TextsAndMaps) {
  auto s = decode_json<StoreSeriesRequest>(
      R"({"name":"n\u00e9\n","legend":{"a":{"name":"1","color":"r"},"a":{"name":"2","color":"g"}},)"
      R"("data":{"series":[{"name":"a","values":[[1,2],[3,4]],"annotations":[[0,"t"]]}]},"labels":{}})");
  ASSERT_TRUE(s) << to_string(s.error());
  EXPECT_EQ(s->name, "n\xC3\xA9\n");
  ASSERT_EQ(s->legend.size(), 1u);
  EXPECT_EQ(s->legend.at("a").name, "2");
  ASSERT_TRUE(s->labels);
  EXPECT_FALSE(s->labels->x);
  EXPECT_EQ(s->data.series.at(0).annotations->at(0), (Annotation{0, "t"}));

  auto images = decode_json<StoreImagesRequest>(
      R"({"uris":{"z":"/x/z.png","b":5,"a":{"k": [1, true]},"b":"/y.gif","\ud83d\ude00":null}})");
  ASSERT_TRUE(images) << to_string(images.error());
  std::vector<std::string> names;
  for (const auto& [name, value] : images->uris) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "z", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(images->uris.at("b"), (JsonValue{JsonValue::Kind::String, "/y.gif"}));
  // Raw values are stored compact; the space in the body's {"k": [1, true]} is gone.
  EXPECT_EQ(images->uris.at("a"), (JsonValue{JsonValue::Kind::Object, R"({"k":[1,true]})"}));
  EXPECT_EQ(images->uris.at("\xF0\x9F\x98\x80").kind, JsonValue::Kind::Null);

  // Matrix has no aliases and its keys are case-sensitive, so "Rows" leaves rows missing. Its
  // array form needs all four elements, because errors is optional, not defaulted.
  run_cases<StoreChartRequest>({
      {"missing data", R"({"name":"n","legend":{}})",
       "missing field `data` in struct StoreChartRequest"},
      {"number for text", R"({"name":1,"legend":{},"data":[[],[],[],null]})", "expected a string"},
      {"matrix as array", R"({"name":"n","legend":{},"data":[[],[],[],null]})", nullptr},
      {"matrix short", R"({"name":"n","legend":{},"data":[[],[],[]]})", "invalid length 3"},
      {"camel alias refused",
       R"({"name":"n","legend":{},"data":{"columns":[],"Rows":[],"values":[]}})",
       "missing field `rows`"},
  });
}

// Four bodies must all give Linear{0, 100}: type first, type last, the array form, and an escaped
// tag with 100.0 and an extra member.
TEST(DecodeTransform, ObjectAndArrayForms) {
  const transforms::Transform linear{transforms::Linear{0, 100}};
  for (const char* body :
       {R"({"type":"Linear","min":0,"max":100})", R"({"min":0,"max":100,"type":"Linear"})",
        R"(["Linear",0,100])", R"({"min":0,"max":100.0,"type":"Lin\u0065ar","extra":[[{}]]})"}) {
    auto t = decode_json<transforms::Transform>(body);
    ASSERT_TRUE(t) << body << ": " << to_string(t.error());
    EXPECT_EQ(*t, linear) << body;
  }
  // "min" is not a Log parameter, so its string value is checked but never read.
  auto log = decode_json<transforms::Transform>(
      R"({"type":"Log","decades_offset":1,"pos_decades":4,"min":"x"})");
  ASSERT_TRUE(log) << to_string(log.error());
  EXPECT_EQ(*log, (transforms::Transform{transforms::Log{1, 4}}));
  auto biex = decode_json<transforms::Transform>(R"(["Biex",262144,0,4.5,-10])");
  ASSERT_TRUE(biex);
  EXPECT_EQ(*biex, (transforms::Transform{transforms::Biex{262144, 0, 4.5, -10}}));

  // Refused transforms: wrong array length, a tag with the wrong case or the wrong type, a missing
  // or repeated type or parameter, a null parameter, and a malformed extra member.
  run_cases<transforms::Transform>({
      {"tag and one number", R"(["Linear",0])", "invalid length 1"},
      {"three numbers", R"(["Linear",0,1,2])", "invalid length"},
      {"empty array", "[]", "invalid length 0"},
      {"lower case tag", R"({"type":"linear","min":0,"max":1})",
       "unknown variant `linear`, expected one of"},
      {"tag not a string", R"({"type":1,"min":0,"max":1})", "expected a transform type"},
      {"no type", R"({"min":0,"max":1})", "missing field `type`"},
      {"two types", R"({"type":"Linear","type":"Linear","min":0,"max":1})",
       "duplicate field `type`"},
      {"missing width_basis", R"({"type":"Biex","max":1,"neg_decades":0,"pos_decades":4})",
       "missing field `width_basis`"},
      {"null parameter", R"({"type":"Linear","min":null,"max":1})", "expected f64"},
      {"parameter twice", R"({"type":"Linear","min":0,"min":1,"max":1})", "duplicate field `min`"},
      {"malformed extra", R"({"type":"Linear","min":0,"max":1,"x":[1,})", "expected value"},
  });
}

}  // namespace
}  // namespace plotforge::core
