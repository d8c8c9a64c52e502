/*
 * Tests the writer's number forms, string escapes, comma placement in nested records and
 * string_map's key order.
 */
#include <core/json_writer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plotforge::core {
namespace {

TEST(JsonWriter, NumbersTakeTheShortestRoundTripForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e21, "1e21"},
      {0.1, "0.1"},
      {100, "100.0"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {123.456, "123.456"},
      {-3.25, "-3.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e16, "1.25e16"},
      {1234567890123456.7, "1234567890123456.8"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_number(out, c.value);
    // Streaming the value names the failing case in the message.
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"a\"b\\c\td\x01", R"("a\"b\\c\td\u0001")"},
      {"\b\f\n\r\x1f", R"("\b\f\n\r\u001f")"},
      {"/x/\xc3\xa9\x7f", "\"/x/\xc3\xa9\x7f\""},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Empty containers, and values right after a key, get no comma, while each later member gets one.
TEST(JsonWriter, RecordsAreCompactInDeclaredOrder) {
  JsonWriter w;
  w.begin_object();
  w.key("ids");
  w.begin_array();
  for (const char* id : {"a", "b", "c"}) w.string(id);
  w.end_array();
  w.key("href");
  w.string("https://127.0.0.1:3001/graph");
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("obj");
  w.begin_object();
  w.end_object();
  w.key("n");
  w.integer(-42);
  w.key("flag");
  w.boolean(false);
  w.key("none");
  w.null();
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"ids":["a","b","c"],"href":"https://127.0.0.1:3001/graph","empty":[],"obj":{},)"
            R"("n":-42,"flag":false,"none":null})");
}

TEST(JsonWriter, NameKeyedObjectsAreInByteOrder) {
  JsonWriter w;
  w.begin_array();
  // "\xc3\xa9" (é) sorts after every ASCII name in byte order.
  w.string_map({{"b", "2"}, {"\xc3\xa9", "3"}, {"a", "1"}, {"B", "0"}});
  // An empty map still writes its braces, and the comma before it comes from the array's flag.
  w.string_map({});
  w.end_array();
  EXPECT_EQ(w.text(), "[{\"B\":\"0\",\"a\":\"1\",\"b\":\"2\",\"\xc3\xa9\":\"3\"},{}]");
}

}  // namespace
}  // namespace plotforge::core
