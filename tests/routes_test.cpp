// The route table's consequences through the real binary, in both modes, over
// HTTP/1.1 and HTTP/2, plain and TLS.
#include "support/client.hpp"
#include "support/service.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace plotforge::testing {
namespace {

// Four services: the full and no-GPU modes, each over plain HTTP and over TLS.
struct Services {
  std::unique_ptr<Service> full_plain, full_tls, no_gpu_plain, no_gpu_tls;
};

class Routes : public ::testing::Test {
 protected:
  // The services start once for the whole suite. NO_GPU is given as "true" for one and "T" for the
  // other, and the tests expect the same no-GPU answers from both.
  static void SetUpTestSuite() {
    s_ = new Services;
    s_->full_plain = std::make_unique<Service>(Env{});
    s_->full_tls = std::make_unique<Service>(tls_env());
    s_->no_gpu_plain = std::make_unique<Service>(Env{{"NO_GPU", "true"}});
    s_->no_gpu_tls = std::make_unique<Service>(tls_env({{"NO_GPU", "T"}}));
  }
  // Deleting the holder destroys its four unique_ptrs, and with them every Service.
  static void TearDownTestSuite() {
    delete s_;
    s_ = nullptr;
  }

  // Every service of the mode, over every protocol.
  static std::vector<std::pair<const Service*, Protocol>> each(bool full) {
    const Service* plain = full ? s_->full_plain.get() : s_->no_gpu_plain.get();
    const Service* tls = full ? s_->full_tls.get() : s_->no_gpu_tls.get();
    // In fetch, HTTP/2 on the plain service uses prior knowledge, and on the TLS service it is
    // negotiated during the handshake.
    return {{plain, Protocol::Http1},
            {plain, Protocol::Http2},
            {tls, Protocol::Http1},
            {tls, Protocol::Http2}};
  }

  static Services* s_;
};
Services* Routes::s_ = nullptr;

// A service that fails to start shows up here as its own failure, apart from the table's per-case
// failures.
TEST_F(Routes, ServicesStart) {
  for (auto* s :
       {s_->full_plain.get(), s_->full_tls.get(), s_->no_gpu_plain.get(), s_->no_gpu_tls.get()}) {
    EXPECT_TRUE(s->listening());
  }
}

TEST_F(Routes, ConsequencesTable) {
  // Each row gives the expected status in full mode and in no-GPU mode. A null content_type or
  // body means that header or body is not sent.
  const struct {
    const char* method;
    const char* target;
    long full;
    long no_gpu;
    const char* content_type;
    const char* body;
  } cases[] = {
      {"GET", "/graph?", 204, 204, nullptr, nullptr},
      {"GET", "/graph/?", 204, 204, nullptr, nullptr},
      {"GET", "/graph?x", 400, 404, nullptr, nullptr},
      {"GET", "/graph", 405, 500, nullptr, nullptr},
      {"GET", "/nothing", 405, 404, nullptr, nullptr},
      {"GET", "/Charts?id=AAAAAAAAAAA=", 405, 404, nullptr, nullptr},
      {"GET", "/charts/x", 405, 404, nullptr, nullptr},
      {"GET", "/charts", 405, 404, nullptr, nullptr},
      {"PUT", "/charts", 400, 405, "application/json", "{"},
      {"PUT", "/charts", 405, 405, "text/plain", "{}"},
      // The media type must parse; parameters are ignored once it does.
      {"PUT", "/charts", 400, 405, "application/json; charset=\"utf-8\"", "{"},
      {"PUT", "/charts", 400, 405, "Application/JSON ;charset=utf-8", "{"},
      {"PUT", "/charts", 405, 405, "application / json", "{"},
      {"PUT", "/charts", 405, 405, "application/json; charset", "{"},
      {"PUT", "/charts", 405, 405, "application/json; =x", "{"},
      {"PUT", "/charts", 405, 405, "application/json; charset=\"utf-8", "{"},
      {"PUT", "/charts/extra", 405, 405, "application/json", "{}"},
      {"PUT", "/nothing", 405, 405, nullptr, "{}"},
      {"POST", "/graph?", 405, 405, nullptr, nullptr},
      {"DELETE", "/graph?", 405, 405, nullptr, nullptr},
      {"PATCH", "/graph?", 405, 405, nullptr, nullptr},
      {"OPTIONS", "/graph?", 405, 405, nullptr, nullptr},
  };
  // 2 modes × 4 service/protocol pairs × 22 rows makes 176 requests.
  for (bool full : {true, false}) {
    for (auto [service, protocol] : each(full)) {
      for (const auto& c : cases) {
        Call call{c.method, service->url(c.target)};
        call.protocol = protocol;
        // A row with a body but no content_type still reaches the server with an empty
        // Content-Type, because fetch drops libcurl's default form type.
        if (c.content_type) call.headers.push_back(std::string("Content-Type: ") + c.content_type);
        if (c.body) call.body = c.body;
        Answer a = fetch(call);
        long want = full ? c.full : c.no_gpu;
        // a.error is set only when the transfer itself failed, so a connection error is printed
        // beside the wrong status.
        EXPECT_EQ(a.status, want) << c.method << " " << call.url << (full ? " full " : " no-GPU ")
                                  << (protocol == Protocol::Http2 ? "h2 " : "h1 ") << a.error;
        // Every error status must carry a JSON content type, in both modes and over every
        // protocol.
        if (want >= 400) {
          EXPECT_EQ(a.header("content-type"), "application/json");
        }
        // A 204 must come with an empty body.
        if (want == 204) EXPECT_EQ(a.body, "");
      }
    }
  }
}

// Exact bodies are checked on the plain services only; the table has already compared statuses
// across protocols and TLS.
TEST_F(Routes, ErrorBodies) {
  Answer unhandled = fetch({"GET", s_->no_gpu_plain->url("/graph")});
  EXPECT_EQ(
      unhandled.body,
      R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(InvalidQuery)","status":"500 Internal Server Error"})j");
  Answer not_found = fetch({"GET", s_->no_gpu_plain->url("/charts")});
  EXPECT_EQ(not_found.body, R"({"message":"NOT_FOUND: ","status":"404 Not Found"})");
  Answer not_allowed = fetch({"GET", s_->full_plain->url("/nothing")});
  EXPECT_EQ(
      not_allowed.body,
      R"({"message":"METHOD_NOT_ALLOWED: HTTP method not allowed","status":"405 Method Not Allowed"})");
  // This request sends no Content-Type. The full service still parses the body and answers 400,
  // whereas the table's text/plain row gets 405.
  Call bad_body{"PUT", s_->full_plain->url("/charts")};
  bad_body.body = R"({"name":"x","legend":{}})";
  Answer deserialize = fetch(bad_body);
  EXPECT_EQ(deserialize.status, 400);
  // rfind(..., 0) == 0 checks the prefix only, leaving the parser's detail after it unpinned.
  EXPECT_EQ(
      deserialize.body.rfind(R"({"message":"BAD_REQUEST: Request body deserialize error: )", 0), 0u)
      << deserialize.body;
}

TEST_F(Routes, CrossOrigin) {
  for (auto [service, protocol] : each(true)) {
    // The init-captures copy the loop's service and protocol values into the closure.
    auto preflight = [&, service = service, protocol = protocol](const char* method,
                                                                 const char* headers) {
      Call c{"OPTIONS", service->url("/charts"), {"Origin: http://localhost:5173"}};
      c.protocol = protocol;
      c.headers.push_back(std::string("Access-Control-Request-Method: ") + method);
      if (headers) c.headers.push_back(std::string("Access-Control-Request-Headers: ") + headers);
      return fetch(c);
    };
    // An allowed preflight answers 200 with an empty body and echoes the exact origin.
    Answer ok = preflight("PUT", "content-type");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "");
    EXPECT_EQ(ok.header("access-control-allow-origin"), "http://localhost:5173");
    auto methods = ok.header("access-control-allow-methods").value_or("");
    EXPECT_NE(methods.find("GET"), std::string::npos);
    EXPECT_NE(methods.find("PUT"), std::string::npos);
    auto headers = ok.header("access-control-allow-headers").value_or("");
    EXPECT_NE(headers.find("content-type"), std::string::npos);
    EXPECT_NE(headers.find("host"), std::string::npos);
    // Credentials and max-age headers must both be absent.
    EXPECT_FALSE(ok.header("access-control-allow-credentials"));
    EXPECT_FALSE(ok.header("access-control-max-age"));

    // Field lines of the list combine, and each of their entries is checked.
    Call two_lines{"OPTIONS", service->url("/charts"), {"Origin: http://localhost:5173"}};
    two_lines.protocol = protocol;
    two_lines.headers.push_back("Access-Control-Request-Method: PUT");
    two_lines.headers.push_back("Access-Control-Request-Headers: content-type");
    two_lines.headers.push_back("Access-Control-Request-Headers: authorization");
    // The authorization entry sits on the second request-headers line, yet it is still refused.
    // This shows that later lines are combined and checked, not ignored.
    EXPECT_EQ(fetch(two_lines).status, 500);
    // Only the last field line changes, to host, an allowed header, and the same preflight then
    // passes.
    two_lines.headers.back() = "Access-Control-Request-Headers: host";
    EXPECT_EQ(fetch(two_lines).status, 200);

    // A disallowed method or header gives 500, not 403. The body names the kind of CORS rejection.
    EXPECT_EQ(preflight("DELETE", "content-type").status, 500);
    Answer bad_header = preflight("PUT", "authorization");
    EXPECT_EQ(bad_header.status, 500);
    EXPECT_NE(bad_header.body.find("CorsForbidden { kind: HeaderNotAllowed }"), std::string::npos);

    // A simple GET echoes any origin, even one with a non-HTTP scheme.
    Call get{"GET", service->url("/graph?"), {"Origin: app://x"}};
    get.protocol = protocol;
    EXPECT_EQ(fetch(get).header("access-control-allow-origin"), "app://x");
    get.url = service->url("/nothing");
    Answer failed = fetch(get);
    EXPECT_EQ(failed.status, 405);
    // The 405 answer carries no allow-origin header.
    EXPECT_FALSE(failed.header("access-control-allow-origin"));
  }
}

}  // namespace
}  // namespace plotforge::testing
