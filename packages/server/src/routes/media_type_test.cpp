/*
 * Runs a table of media-type texts through parse_media_type, checking only whether each one
 * parses. It then checks that the type and subtype come back with their case as sent.
 */
#include "routes/media_type.hpp"

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

TEST(MediaType, FollowsTheGrammar) {
  const struct {
    const char* text;
    bool parses;
  } cases[] = {
      {"application/json", true},
      {"  application/json\t", true},
      {"APPLICATION/Json ; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/json; a=\"x\\\"y;z\"; b=1", true},
      {"application/json;", true},
      {"application/json; ;charset=utf-8", true},
      {"application/json; q=\"\xc3\xa9\"", true},
      {"application / json", false},
      {"application /json", false},
      {"application/ json", false},
      {"application/json; charset", false},
      {"application/json; =x", false},
      {"application/json; charset=", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json; charset=\"utf-8\\", false},
      {"application/json; charset=\"a\x01\"", false},
      {"application/json; charset=utf 8", false},
      {"application/json charset=utf-8", false},
      {"application/json/x", false},
      {"application", false},
      {"/json", false},
      {"application/", false},
      {"", false},
      {"applic@tion/json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_media_type(c.text).has_value(), c.parses) << c.text;
  }
  // The leading blank is skipped, while "Text" and "HTML" keep the case they were sent in.
  auto media = parse_media_type(" Text/HTML; level=1");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->type, "Text");
  EXPECT_EQ(media->subtype, "HTML");
}

}  // namespace
}  // namespace plotforge::server
