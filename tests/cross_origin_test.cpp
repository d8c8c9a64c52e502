// Who may reach the service through a browser, through the real binary over
// HTTP/1.1 and HTTP/2: which origins the cross-origin policy lets in, with
// and without PLOTFORGE_ALLOWED_ORIGINS; that a refused page stores nothing;
// the Host rule against rebinding; and Vary: Origin for the browser's cache.
#include "support/client.hpp"
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;

// Each Services field is a separate running binary shared by every CrossOrigin test: plain speaks
// HTTP with the default origin policy, tls runs with tls_env(), and listed adds
// PLOTFORGE_ALLOWED_ORIGINS naming one HTTPS origin and the literal null origin.
struct Services {
  std::unique_ptr<Service> plain, tls, listed;
};

class CrossOrigin : public ::testing::Test {
 protected:
  // The three services start once for the whole suite rather than per test, so every test here
  // must leave them in a usable state.
  static void SetUpTestSuite() {
    s_ = new Services;
    s_->plain = std::make_unique<Service>(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    s_->tls = std::make_unique<Service>(tls_env());
    s_->listed = std::make_unique<Service>(
        Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"},
            {"PLOTFORGE_ALLOWED_ORIGINS", "https://plots.example.com, null"}});
  }
  // Deleting Services destroys each Service through its unique_ptr; s_ is reset so nothing reaches
  // the freed object.
  static void TearDownTestSuite() {
    delete s_;
    s_ = nullptr;
  }
  static Services* s_;
};
Services* CrossOrigin::s_ = nullptr;

// Each protocol-sensitive test loops over both entries, so every expectation is checked once over
// HTTP/1.1 and once over HTTP/2.
const Protocol kProtocols[] = {Protocol::Http1, Protocol::Http2};

// This gives a short tag for failure messages; any protocol other than Http2 prints as h1.
const char* name(Protocol p) { return p == Protocol::Http2 ? "h2" : "h1"; }

TEST_F(CrossOrigin, ServicesStart) {
  for (auto* s : {s_->plain.get(), s_->tls.get(), s_->listed.get()}) EXPECT_TRUE(s->listening());
}

TEST_F(CrossOrigin, OriginsAgainstPreflightsAndRequests) {
  const struct {
    const char* origin;
    bool by_default;
    bool listed;  // https://plots.example.com and null
  } cases[] = {
      {"http://localhost:5173", true, true},
      {"http://127.0.0.1:8080", true, true},
      {"https://[::1]:3001", true, true},
      {"http://plots.localhost:5173", true, true},
      {"app://plots", true, true},
      {"null", false, true},
      {"https://plots.example.com", false, true},
      {"http://evil.example", false, false},
      {"http://localhost.evil.example", false, false},
  };
  for (auto [service, listed] :
       {std::pair{s_->plain.get(), false}, std::pair{s_->listed.get(), true}}) {
    for (Protocol protocol : kProtocols) {
      for (const auto& c : cases) {
        bool allowed = listed ? c.listed : c.by_default;
        std::string what =
            std::string(c.origin) + (listed ? " listed " : " default ") + name(protocol);
        // This is a preflight for a PUT with a content-type header. An allowed origin gets 200 and
        // the exact origin echoed back in access-control-allow-origin; a refused one gets 500 and
        // no such header.
        Call pre{"OPTIONS", service->url("/charts"), {std::string("Origin: ") + c.origin}};
        pre.protocol = protocol;
        pre.headers.push_back("Access-Control-Request-Method: PUT");
        pre.headers.push_back("Access-Control-Request-Headers: content-type");
        Answer p = fetch(pre);
        EXPECT_EQ(p.status, allowed ? 200 : 500) << what << p.error;
        EXPECT_EQ(p.header("access-control-allow-origin"),
                  allowed ? std::optional<std::string>(c.origin) : std::nullopt)
            << what;

        // A plain GET /graph? answers 204 with no body when allowed. When refused, the 500 body
        // quotes the origin inside the CorsForbidden rejection text, so the expected string is
        // built around c.origin.
        Call get{"GET", service->url("/graph?"), {std::string("Origin: ") + c.origin}};
        get.protocol = protocol;
        Answer g = fetch(get);
        EXPECT_EQ(g.status, allowed ? 204 : 500) << what << g.error;
        if (!allowed) {
          EXPECT_EQ(
              g.body,
              std::string(
                  R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(CorsForbidden { kind: OriginNotAllowed(\")j") +
                  c.origin + R"j(\") })","status":"500 Internal Server Error"})j")
              << what;
          EXPECT_FALSE(g.header("access-control-allow-origin")) << what;
        }
      }
    }
  }
}

// The fault that made all of it matter: a page of any origin registered a
// path of its choice and read the file back.
TEST_F(CrossOrigin, PutImagesFromAPublicOriginStoresNothing) {
  // mkdtemp rewrites the XXXXXX in place and returns null on failure, which stops the test before
  // any path is used.
  char dir_template[] = "/tmp/plotforge-origin-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  std::filesystem::path dir = dir_template;
  std::filesystem::path picture = dir / "private.png";
  std::ofstream(picture) << "the user's own picture";
  std::string body = R"({"uris":{"p":")" + picture.string() + R"("}})";

  // For each protocol, a PUT from an origin outside the default policy must fail with 500, and the
  // reply must carry no "ids" key, so no identifier leaks to the page.
  for (Protocol protocol : kProtocols) {
    Call put{"PUT",
             s_->plain->url("/images"),
             {"Content-Type: application/json", "Origin: http://evil.example"},
             body,
             protocol};
    Answer refused = fetch(put);
    EXPECT_EQ(refused.status, 500) << name(protocol) << refused.error;
    EXPECT_EQ(refused.body.find("\"ids\""), std::string::npos) << refused.body;
  }
  // Identifiers depend on the content only: another service tells the one
  // that the refused request would have had.
  Answer elsewhere =
      fetch(Call{"PUT", s_->tls->url("/images"), {"Content-Type: application/json"}, body});
  ASSERT_EQ(elsewhere.status, 200) << elsewhere.error;
  // The identifier is taken as the 12 characters after the 5-character prefix "p":" in the reply.
  auto at = elsewhere.body.find(R"("p":")");
  ASSERT_NE(at, std::string::npos);
  std::string id = elsewhere.body.substr(at + 5, 12);
  std::string escaped;
  // '=' would break the query string, so each one becomes %3D; an id ending "==" is sent as
  // "%3D%3D".
  for (char c : id) escaped += c == '=' ? std::string("%3D") : std::string(1, c);

  // A 404 with no trace of the file's text shows the refused PUTs stored nothing under that
  // identifier on plain.
  Answer missing = fetch(Call{"GET", s_->plain->url("/images?id=" + escaped)});
  EXPECT_EQ(missing.status, 404) << missing.body;
  EXPECT_EQ(missing.body.find("picture"), std::string::npos);

  // The application's own page still stores and reads it.
  Call own{"PUT",
           s_->plain->url("/images"),
           {"Content-Type: application/json", "Origin: http://localhost:5173"},
           body};
  EXPECT_EQ(fetch(own).status, 200);
  // Reading from a different allowed origin works because identifiers are not tied to the origin
  // that stored them; the origin is echoed back.
  Answer read =
      fetch(Call{"GET", s_->plain->url("/images?id=" + escaped), {"Origin: app://plots"}});
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, "the user's own picture");
  EXPECT_EQ(read.header("access-control-allow-origin"), "app://plots");
  // The temporary directory is removed only when no ASSERT above ended the test early.
  std::filesystem::remove_all(dir);
}

// The first case uses the service's own port so the request matches its real address. IP literals,
// localhost and names under .localhost get 204; any other host gets 421 with a body that quotes
// the host.
TEST_F(CrossOrigin, HostsOtherThanAddressesAndLocalhostAreMisdirected) {
  const struct {
    std::string host;
    bool served;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(s_->plain->port()), true},
      {"[::1]:3001", true},
      {"10.1.2.3", true},
      {"localhost:3001", true},
      {"plots.localhost", true},
      {"evil.example:3001", false},
      {"localhost.evil.example", false},
  };
  for (auto* service : {s_->plain.get(), s_->tls.get()}) {
    for (Protocol protocol : kProtocols) {
      for (const auto& c : cases) {
        Call call{"GET", service->url("/graph?"), {"Host: " + c.host}};
        call.protocol = protocol;
        Answer a = fetch(call);
        EXPECT_EQ(a.status, c.served ? 204 : 421) << c.host << " " << name(protocol) << a.error;
        if (!c.served) {
          EXPECT_EQ(
              a.body,
              R"({"message":"MISDIRECTED_REQUEST: host \")" + c.host +
                  R"(\" is not served: only IP addresses, localhost and names under .localhost are","status":"421 Misdirected Request"})");
        }
      }
    }
  }

  // The raw forms, where the test alone decides what is sent: HTTP/2's
  // :authority, a host field in its place, and an HTTP/1.1 request that
  // names no host at all (HTTP/2 has none: its layer resets such a stream).
  H2Client h2(s_->plain->port());
  // Each request takes the authority set at its request() call, as the differing expectations rely
  // on; all five run together in one run(10s). With authority unset, the host field alone decides;
  // with neither present the stream is reset, so it has no status and error code 1.
  h2.authority = "evil.example";
  auto evil = h2.request("GET", "/graph?");
  h2.authority = "localhost";
  auto local = h2.request("GET", "/graph?");
  h2.authority = std::nullopt;
  auto host_field = h2.request("GET", "/graph?", {{"host", "evil.example"}});
  auto local_field = h2.request("GET", "/graph?", {{"host", "localhost"}});
  auto none = h2.request("GET", "/graph?");
  h2.run(10s);
  EXPECT_EQ(h2.responses[evil].status, "421");
  EXPECT_EQ(h2.responses[local].status, "204");
  EXPECT_EQ(h2.responses[host_field].status, "421");
  EXPECT_EQ(h2.responses[local_field].status, "204");
  EXPECT_EQ(h2.responses[none].status, "");
  EXPECT_EQ(h2.responses[none].error_code, 1u) << "PROTOCOL_ERROR";

  // Over HTTP/1.1 a request with no Host at all is still served, while an explicit foreign Host
  // gets 421; false selects plain TCP.
  Exchange h1 = exchange(s_->plain->port(), "GET /graph? HTTP/1.1\r\nConnection: close\r\n\r\n",
                         false, ClientEnd::KeepOpen, 5s);
  EXPECT_EQ(h1.reply.rfind("HTTP/1.1 204", 0), 0u) << h1.reply;
  Exchange named = exchange(
      s_->plain->port(), "GET /graph? HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n",
      false, ClientEnd::KeepOpen, 5s);
  EXPECT_EQ(named.reply.rfind("HTTP/1.1 421 Misdirected Request", 0), 0u) << named.reply;
}

// Position of header `name` in the reply, or -1.
long position(const Answer& a, const std::string& name) {
  auto it = std::find_if(a.headers.begin(), a.headers.end(),
                         [&](const auto& h) { return h.first == name; });
  return it == a.headers.end() ? -1 : it - a.headers.begin();
}

// A chart is stored without any Origin, and its 12-character id is taken after the 6-character
// prefix "id":".
TEST_F(CrossOrigin, RepliesVaryOnOrigin) {
  Answer stored = fetch(Call{
      "PUT",
      s_->plain->url("/charts"),
      {"Content-Type: application/json"},
      R"({"name":"v","legend":{"a":{"name":"a","color":"#1f77b4"}},"data":{"columns":["c"],"rows":["a"],"values":[[1]]}})"});
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto at = stored.body.find(R"("id":")");
  ASSERT_NE(at, std::string::npos);
  std::string id = stored.body.substr(at + 6, 12);
  std::string escaped;
  for (char c : id) escaped += c == '=' ? std::string("%3D") : std::string(1, c);

  for (Protocol protocol : kProtocols) {
    // A null entry sends no Origin header, which checks that Vary: Origin is present even when no
    // origin was given.
    for (const char* origin : {static_cast<const char*>(nullptr), "http://localhost:5173"}) {
      Call get{"GET", s_->plain->url("/charts?chart_type=Pie&id=" + escaped)};
      get.protocol = protocol;
      if (origin) get.headers.push_back(std::string("Origin: ") + origin);
      Answer a = fetch(get);
      ASSERT_EQ(a.status, 200) << a.body;
      std::string what = std::string(origin ? origin : "no origin") + " " + name(protocol);
      EXPECT_EQ(a.header("vary"), "Origin") << what;
      // 604800 seconds is 7 × 24 × 3600, one week.
      EXPECT_EQ(a.header("cache-control"), "max-age=604800, immutable");
      // Vary must come after cache-control, content-type and, when an origin was sent,
      // access-control-allow-origin.
      EXPECT_GT(position(a, "vary"), position(a, "cache-control")) << what;
      EXPECT_GT(position(a, "vary"), position(a, "content-type")) << what;
      if (origin) {
        EXPECT_GT(position(a, "vary"), position(a, "access-control-allow-origin")) << what;
      }
    }
  }
}

// This test runs its own binary outside the fixture. The entry's trailing slash counts as a path,
// so start-up exits with status 1 and names the setting and the quoted entry.
TEST(AllowedOriginsSetting, ABadEntryStopsStartUp) {
  Exit e = run_to_exit(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"},
                           {"NO_GPU", "1"},
                           {"PLOTFORGE_ALLOWED_ORIGINS", "https://plots.example.com/"}});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("PLOTFORGE_ALLOWED_ORIGINS: \"https://plots.example.com/\": an origin has "
                       "no path"),
            std::string::npos)
      << e.err;
}

}  // namespace
}  // namespace plotforge::testing
