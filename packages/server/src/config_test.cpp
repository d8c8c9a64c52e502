/*
 * Checks Config's defaults, origin-list parsing and address parsing against tables of inputs with
 * their expected URLs or exact error texts.
 */
#include <server/config.hpp>

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

TEST(Config, DefaultsGiveTheLocalHttpsAddress) {
  EXPECT_EQ(Config{}.base_url(), "https://127.0.0.1:3001");
  // The protocol goes into the URL as given, with no case folding.
  EXPECT_EQ(Config{}.with_protocol("HTTPS").base_url(), "HTTPS://127.0.0.1:3001");
}

TEST(Config, AllowedOriginsSetting) {
  // Blanks around entries and the empty entry between two commas are dropped. "null" and a custom
  // scheme with a port are kept as written.
  auto listed = Config{}.with_allowed_origins(" https://plots.example.com ,null,, app://x:9 ");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->allowed_origins,
            (std::vector<std::string>{"https://plots.example.com", "null", "app://x:9"}));
  // An empty list is accepted and leaves no allowed origins.
  ASSERT_TRUE(Config{}.with_allowed_origins(""));
  EXPECT_TRUE(Config{}.with_allowed_origins("")->allowed_origins.empty());
  EXPECT_EQ(Config{}.with_allowed_origins("*")->allowed_origins, std::vector<std::string>{"*"});
  const struct {
    const char* list;
    const char* error;
  } refused[] = {
      {"https://plots.example.com/",
       R"(PLOTFORGE_ALLOWED_ORIGINS: "https://plots.example.com/": an origin has no path (not even a final "/"))"},
      {"null, plots.example.com",
       R"(PLOTFORGE_ALLOWED_ORIGINS: "plots.example.com": it is not scheme://host[:port], "null" or "*")"},
      {"https://plots.example.com:x",
       R"(PLOTFORGE_ALLOWED_ORIGINS: "https://plots.example.com:x": its host[:port] is not valid)"},
      {"https://", R"(PLOTFORGE_ALLOWED_ORIGINS: "https://": its host[:port] is not valid)"},
      {"NULL",
       R"(PLOTFORGE_ALLOWED_ORIGINS: "NULL": it is not scheme://host[:port], "null" or "*")"},
  };
  // Each refused case shows that the error names only the offending entry, not the whole list.
  // "NULL" also shows that matching "null" is case-sensitive.
  for (const auto& c : refused) {
    auto r = Config{}.with_allowed_origins(c.list);
    ASSERT_FALSE(r) << c.list;
    EXPECT_EQ(r.error(), c.error);
  }
}

// Port 0 and 65535 are the accepted bounds. Bare IPv6, host names, empty parts, signed or padded
// ports, a leading zero in an octet, zone suffixes and a host that already holds a port are all
// refused.
TEST(Config, AddressForms) {
  const struct {
    const char* host;
    const char* port;
    const char* url;  // nullptr: refused
  } cases[] = {
      {"0.0.0.0", "8443", "https://0.0.0.0:8443"},
      {"[::1]", "3001", "https://[::1]:3001"},
      {"127.0.0.1", "0", "https://127.0.0.1:0"},
      {"127.0.0.1", "65535", "https://127.0.0.1:65535"},
      {"::1", "3001", nullptr},
      {"localhost", "3001", nullptr},
      {"127.0.0.1", "", nullptr},
      {"127.0.0.1", "x1", nullptr},
      {"127.0.0.1", "65536", nullptr},
      {"127.0.0.1", "+80", nullptr},
      {"127.0.0.1", " 80", nullptr},
      {"127.0.0.01", "80", nullptr},
      {"", "80", nullptr},
      {"[fe80::1%eth0]", "80", nullptr},
      {"1.2.3.4:5", "6", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Config{}.with_address(c.host, c.port);
    if (c.url) {
      ASSERT_TRUE(r) << c.host << " " << c.port;
      EXPECT_EQ(r->base_url(), c.url);
    } else {
      ASSERT_FALSE(r) << c.host << " " << c.port;
      // Every refused case must quote the joined "host:port" text in its error.
      EXPECT_NE(r.error().find(std::string(c.host) + ":" + c.port), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace plotforge::server
