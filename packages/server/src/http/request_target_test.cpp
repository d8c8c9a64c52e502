/*
 * Checks that origin_form strips the scheme and authority from absolute-form targets and leaves
 * every other target untouched.
 */
#include "http/request_target.hpp"

#include <gtest/gtest.h>

namespace plotforge::server::http {
namespace {

// Covers schemes in any case, an empty path becoming "/", userinfo and IPv6 authorities, and
// targets kept as they are: "*", a relative path, a scheme without "//", and a leading digit.
TEST(RequestTarget, AbsoluteFormRoutesOnPathAndQuery) {
  const struct {
    const char* target;
    const char* origin;
  } cases[] = {
      {"/graph?", "/graph?"},
      {"http://127.0.0.1:3001/graph?", "/graph?"},
      {"https://[::1]:3001/charts?id=a%2Fb", "/charts?id=a%2Fb"},
      {"HTTP://example.test/graph/x?a=b/c", "/graph/x?a=b/c"},
      {"http://example.test", "/"},
      {"http://example.test?", "/?"},
      {"http://user@example.test:80/images?id=x", "/images?id=x"},
      {"*", "*"},
      {"graph?", "graph?"},
      {"urn:example:graph", "urn:example:graph"},
      {"1http://x/graph", "1http://x/graph"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_form(c.target), c.origin) << c.target;
}

}  // namespace
}  // namespace plotforge::server::http
