#include <server/config.hpp>

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

TEST(Config, DefaultsGiveTheLocalHttpsAddress) {
  EXPECT_EQ(Config{}.base_url(), "https://127.0.0.1:3001");
  EXPECT_EQ(Config{}.with_protocol("HTTPS").base_url(), "HTTPS://127.0.0.1:3001");
}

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
      EXPECT_NE(r.error().find(std::string(c.host) + ":" + c.port), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace plotforge::server
