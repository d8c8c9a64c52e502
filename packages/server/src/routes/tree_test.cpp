/*
 * Checks RouteTree end to end: full_tree builds a table shaped like the full service from stub
 * handlers, liveness_routes gives the no-GPU tree, and the local serve helper drives one request
 * to completion. Each test sends Request values through both trees or one of them and checks
 * status, body, and headers. The order of checks is what the tests pin down: the Host rule first,
 * then the origin allow-list, then preflight, then the routes in table order with their refusals
 * merged. g_stores is shared by all tests and is only ever compared as a before-and-after
 * difference, so test order does not matter.
 */
#include "routes/tree.hpp"

#include "routes/rejection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>

namespace asio = boost::asio;

namespace plotforge::server {
namespace {

// A record that decodes from the body "{}" only, and a query record that
// needs "id=" followed by something.
struct Body {};
// Filled from the query text after "id=", so "id=abc" yields id "abc".
struct Query {
  std::string id;
};

// Only the exact body "{}" decodes. Any other body, even "{ }", sets the message that appears
// after "Request body deserialize error: " in the 400 reply.
std::optional<Body> decode_body(std::string_view body, std::string& message) {
  if (body == "{}") return Body{};
  message = "expected value at line 1 column 1";
  return std::nullopt;
}

// Refuses a query that does not start with "id=" and also a bare "id=", so "/charts" and
// "/charts?id=" are refused while "id=abc" passes. substr is safe on queries shorter than three
// characters.
std::optional<Query> decode_query(std::string_view query) {
  if (query.substr(0, 3) != "id=" || query.size() == 3) return std::nullopt;
  return Query{std::string(query.substr(3))};
}

// Counts the store handler's runs: a refused origin must reach no handler.
std::atomic<int> g_stores{0};

// Counts every run so the origin and Host tests can prove that a refused request reached no
// handler.
asio::awaitable<HandlerResult> store_ok(Body) {
  ++g_stores;
  co_return json_reply(R"({"id":"x"})");
}

// Three ids stand for handler failures, with their statuses checked in ConsequencesInBothModes:
// "missing" gives 404, "bad" gives 400, and "broken" gives 500. Any other id gives 200 with an SVG
// body.
asio::awaitable<HandlerResult> get_by_id(Query q) {
  if (q.id == "missing") co_return core::fail(ServerError::cache("chart"));
  if (q.id == "bad")
    co_return core::fail(ServerError::with_text(ServerErrorKind::Base64, "Invalid symbol"));
  if (q.id == "broken") co_return core::fail(ServerError::charts("Invalid Matrix Shape"));
  co_return Reply::with_body(200, "image/svg+xml", "<svg/>");
}

// Like the graph get route: refuses a query without ids.
asio::awaitable<RouteResult> graph(std::string raw, RequestContext) {
  // Only a query that begins with "ids=" is accepted. "x" becomes a QueryText refusal, which
  // handle_rejection answers with 400. An empty query is also refused here, so "GET /graph?" falls
  // through to the ping route at the end of the table and gets 204.
  if (raw.find("ids=") != 0) {
    co_return Refusal::server(
        ServerError::with_text(ServerErrorKind::QueryText, "missing field `ids`"));
  }
  co_return Reply::with_body(200, "image/png", "png");
}

// The full table's shape, with handlers of our own.
std::shared_ptr<const RouteTree> full_tree(std::vector<std::string> allowed_origins = {}) {
  // Five store routes come first. "graph" and "images" accept any path after the word
  // ("/images/a/b" stores), while the other three must end after it. Then come the raw graph
  // query, four id lookups and the liveness route, in the order serve tries them.
  std::vector<Route> table;
  for (const char* word : {"graph", "images"}) {
    table.push_back(StoreRoute<Body>(word, PathRest::Anything, decode_body, store_ok));
  }
  for (const char* word : {"charts", "series", "spectral"}) {
    table.push_back(StoreRoute<Body>(word, PathRest::MustEnd, decode_body, store_ok));
  }
  table.push_back(RawQueryRoute("graph", graph));
  for (const char* word : {"images", "charts", "series", "spectral"}) {
    table.push_back(QueryRoute<Query>(word, decode_query, get_by_id));
  }
  table.push_back(ping_route());
  // The allow-list extends the local origins; an empty list leaves just those.
  return finish_routes(cors_policy(std::move(allowed_origins)), std::move(table));
}

// Each call gets a fresh io_context that runs until the one coroutine finishes. f.get() rethrows
// anything serve threw, because this calls RouteTree::serve directly and not the 500 guard of
// as_service.
Reply serve(const RouteTree& tree, Request request) {
  asio::io_context io;
  auto f = asio::co_spawn(io, tree.serve(std::move(request)), asio::use_future);
  io.run();
  return f.get();
}

// One request checked against both trees. A null content_type sends no Content-Type line, which
// the store routes accept as JSON.
struct Case {
  const char* method;
  const char* target;
  unsigned full;    // status in the full service
  unsigned no_gpu;  // status in no-GPU mode
  const char* content_type = nullptr;
  const char* body = "";
};

// In no-GPU mode only the liveness route exists. Every PUT there is 405, most GETs are 404,
// "/graph?" is 204, and "/graph" without a query is 500.
TEST(RouteTree, ConsequencesInBothModes) {
  const Case cases[] = {
      {"PUT", "/graph", 200, 405, nullptr, "{}"},
      {"PUT", "/graph/extra", 200, 405, nullptr, "{}"},
      {"PUT", "/images/a/b", 200, 405, nullptr, "{}"},
      {"PUT", "/charts", 200, 405, "application/json; charset=utf-8", "{}"},
      {"PUT", "/charts", 200, 405, "Application/JSON", "{}"},
      {"PUT", "/charts/", 200, 405, nullptr, "{}"},
      {"PUT", "/charts/extra", 405, 405, nullptr, "{}"},
      {"PUT", "/charts", 405, 405, "text/plain", "{}"},
      {"PUT", "/charts", 400, 405, nullptr, "not json"},
      {"PUT", "/nothing", 405, 405, nullptr, "{}"},
      {"GET", "/charts?id=abc", 200, 404},
      {"GET", "/charts/?id=abc", 200, 404},
      {"GET", "/charts/x?id=abc", 405, 404},
      {"GET", "/charts//?id=abc", 405, 404},
      {"GET", "/Charts?id=abc", 405, 404},
      {"GET", "/charts", 405, 404},
      {"GET", "/charts?id=missing", 404, 404},
      {"GET", "/charts?id=bad", 400, 404},
      {"GET", "/charts?id=broken", 500, 404},
      {"GET", "/nothing", 405, 404},
      {"GET", "/graph?", 204, 204},
      {"GET", "/graph/?", 204, 204},
      {"GET", "/graph?x", 400, 404},
      {"GET", "/graph?ids=a", 200, 404},
      {"GET", "/graph", 405, 500},
      {"GET", "/graph/x?", 405, 404},
      {"POST", "/graph?", 405, 405},
      {"DELETE", "/charts", 405, 405},
      {"HEAD", "/graph?", 405, 405},
      {"PATCH", "/graph", 405, 405},
      {"OPTIONS", "/graph?", 405, 405},
  };
  auto full = full_tree();
  auto no_gpu = liveness_routes();
  for (const auto& c : cases) {
    // Fields in order are method, target, header lines and body; the same request goes to both
    // trees.
    Request r{c.method, c.target, {}, c.body};
    if (c.content_type) r.headers.emplace_back("Content-Type", c.content_type);
    EXPECT_EQ(serve(*full, r).status, c.full) << c.method << " " << c.target << " (full)";
    EXPECT_EQ(serve(*no_gpu, r).status, c.no_gpu) << c.method << " " << c.target << " (no GPU)";
  }
}

// The error body reads "CODE: text", and the status is written out with its reason phrase.
TEST(RouteTree, ErrorRepliesNameTheRefusal) {
  const struct {
    const char* method;
    const char* target;
    const char* body;
    bool full;
    const char* json;
  } cases[] = {
      {"GET", "/charts?id=missing", "", true,
       R"({"message":"NOT_FOUND: Cache Error: chart Not found in Cache","status":"404 Not Found"})"},
      {"GET", "/charts", "", false, R"({"message":"NOT_FOUND: ","status":"404 Not Found"})"},
      {"GET", "/nothing", "", true,
       R"({"message":"METHOD_NOT_ALLOWED: HTTP method not allowed","status":"405 Method Not Allowed"})"},
      {"PUT", "/charts", "[", true,
       R"({"message":"BAD_REQUEST: Request body deserialize error: expected value at line 1 column 1","status":"400 Bad Request"})"},
      {"GET", "/graph", "", false,
       R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(InvalidQuery)","status":"500 Internal Server Error"})j"},
      {"GET", "/graph?x", "", true,
       R"({"message":"BAD_REQUEST: QueryText Error: missing field `ids`","status":"400 Bad Request"})"},
  };
  auto full = full_tree();
  auto no_gpu = liveness_routes();
  for (const auto& c : cases) {
    // full picks the tree; the empty-body GETs and the "[" PUT show both a refusal and a handler
    // failure.
    Reply reply = serve(c.full ? *full : *no_gpu, Request{c.method, c.target, {}, c.body});
    EXPECT_EQ(reply.body, c.json) << c.target;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    // The single header is the content-type checked just above.
    EXPECT_EQ(reply.headers.size(), 1u) << "error replies carry no cache or CORS headers";
  }
}

TEST(RouteTree, CrossOriginPolicy) {
  auto full = full_tree();
  // Builds a preflight for /charts from a default-allowed origin. A null argument leaves that
  // request line out.
  auto preflight = [&](const char* method, const char* headers) {
    Request r{"OPTIONS", "/charts", {{"Origin", "http://localhost:5173"}}, ""};
    if (method) r.headers.emplace_back("Access-Control-Request-Method", method);
    if (headers) r.headers.emplace_back("Access-Control-Request-Headers", headers);
    return serve(*full, r);
  };

  Reply ok = preflight("PUT", "content-type");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "");
  EXPECT_EQ(ok.header("access-control-allow-origin"), "http://localhost:5173");
  EXPECT_EQ(ok.header("access-control-allow-methods"), "GET, PUT");
  EXPECT_EQ(ok.header("access-control-allow-headers"), "content-type, host");
  // Entries are trimmed of blanks and lower-cased before comparison, so mixed case and padding
  // still pass.
  EXPECT_EQ(preflight("GET", " Content-Type , HOST ").status, 200u);
  // A preflight that asks for no headers needs only an allowed method.
  EXPECT_EQ(preflight("GET", nullptr).status, 200u);

  Reply bad_method = preflight("DELETE", "content-type");
  // A refused preflight is not a CORS reply. It goes through handle_rejection as an unhandled
  // rejection, so it is 500 and names the kind.
  EXPECT_EQ(bad_method.status, 500u);
  EXPECT_EQ(
      bad_method.body,
      R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(CorsForbidden { kind: MethodNotAllowed })","status":"500 Internal Server Error"})j");
  // A missing Access-Control-Request-Method is refused as MethodNotAllowed, the same as an
  // unlisted one.
  EXPECT_EQ(preflight(nullptr, nullptr).status, 500u);
  Reply bad_header = preflight("PUT", "content-type, authorization");
  EXPECT_EQ(bad_header.status, 500u);
  EXPECT_NE(bad_header.body.find("HeaderNotAllowed"), std::string::npos);

  // Repeated field lines form one list, and every entry of it is checked.
  auto preflight_lines = [&](std::vector<const char*> lines) {
    Request r{"OPTIONS", "/charts", {{"Origin", "http://localhost:5173"}}, ""};
    r.headers.emplace_back("Access-Control-Request-Method", "PUT");
    for (const char* line : lines) r.headers.emplace_back("access-control-request-headers", line);
    return serve(*full, r).status;
  };
  // The second line's "authorization" is refused even though the first line alone would pass.
  EXPECT_EQ(preflight_lines({"content-type", "authorization"}), 500u);
  EXPECT_EQ(preflight_lines({"content-type", "host, x-other"}), 500u);
  EXPECT_EQ(preflight_lines({"content-type", "host"}), 200u);
  // Empty entries left by ", ," and a trailing comma are skipped, not refused.
  EXPECT_EQ(preflight_lines({"content-type, , host,"}), 200u);

  // Actual requests from an allowed origin: only successes carry the header.
  Request get{"GET", "/charts?id=abc", {{"Origin", "app://plots"}}, ""};
  EXPECT_EQ(serve(*full, get).header("access-control-allow-origin"), "app://plots");
  get.target = "/charts?id=missing";
  Reply failed = serve(*full, get);
  EXPECT_EQ(failed.status, 404u);
  // The 404 is an error reply, so serve adds no allow-origin header even for an allowed origin.
  EXPECT_FALSE(failed.header("access-control-allow-origin"));

  // Without the policy (no-GPU mode) a preflight is just an OPTIONS request.
  Request options{
      "OPTIONS", "/graph?", {{"Origin", "x"}, {"Access-Control-Request-Method", "GET"}}, ""};
  // liveness_routes has no policy, so OPTIONS reaches the routes and is refused as any unlisted
  // method would be.
  EXPECT_EQ(serve(*liveness_routes(), options).status, 405u);
}

// Which origins reach the routes: the local ones by default, the setting's
// by name, every one with "*"; a refused one is answered before any route
// runs, preflight or not, with a message naming it.
TEST(RouteTree, OriginsAllowedByDefaultAndBySetting) {
  // by_default tests the tree with no allow-list, with_list tests the tree built just below, and
  // the "*" tree is expected to allow every row, "" included.
  const struct {
    const char* origin;
    bool by_default;
    bool with_list;  // PLOTFORGE_ALLOWED_ORIGINS=https://plots.example.com, null
  } cases[] = {
      {"http://localhost", true, true},
      {"http://localhost:5173", true, true},
      {"https://LocalHost:3001", true, true},
      {"http://127.0.0.1:8080", true, true},
      {"http://127.255.0.9", true, true},
      {"https://[::1]:3001", true, true},
      {"http://plots.localhost:5173", true, true},
      {"app://plots", true, true},
      {"tauri://localhost", true, true},
      {"null", false, true},
      {"https://plots.example.com", false, true},
      {"https://PLOTS.example.com", false, true},
      {"http://plots.example.com", false, false},
      {"https://plots.example.com:8443", false, false},
      {"http://evil.example", false, false},
      {"http://localhost.evil.example", false, false},
      {"http://localhostevil.example", false, false},
      {"http://evil.localhost.example:5173", false, false},
      {"http://128.0.0.1", false, false},
      {"http://10.0.0.7:3001", false, false},
      {"http://[::2]", false, false},
      {"http://[::ffff:127.0.0.1]", false, false},
      {"http://user@localhost", false, false},
      {"http://localhost/", false, false},
      {"localhost", false, false},
      {"", false, false},
  };
  auto by_default = full_tree();
  auto with_list = full_tree({"https://plots.example.com", "null"});
  // "*" lets every Origin value through, even ones that are not origins at all.
  auto any = full_tree({"*"});
  for (const auto& c : cases) {
    for (auto [tree, allowed] :
         {std::pair{by_default.get(), c.by_default}, std::pair{with_list.get(), c.with_list},
          std::pair{any.get(), true}}) {
      // A valid preflight for a PUT with a JSON body; only the origin decides its fate.
      Request pre{"OPTIONS", "/charts", {{"Origin", c.origin}}, ""};
      pre.headers.emplace_back("Access-Control-Request-Method", "PUT");
      pre.headers.emplace_back("Access-Control-Request-Headers", "content-type");
      Reply p = serve(*tree, pre);
      EXPECT_EQ(p.status, allowed ? 200u : 500u) << "preflight from " << c.origin;
      EXPECT_EQ(p.header("access-control-allow-origin").has_value(), allowed) << c.origin;

      // Snapshot before the PUT, so the difference below counts only this request's handler runs.
      int stores = g_stores;
      Reply put = serve(*tree, Request{"PUT", "/charts", {{"Origin", c.origin}}, "{}"});
      EXPECT_EQ(put.status, allowed ? 200u : 500u) << "PUT from " << c.origin;
      // A refused origin must leave the store untouched: zero runs, not just an error status.
      EXPECT_EQ(g_stores - stores, allowed ? 1 : 0) << "PUT from " << c.origin;
      EXPECT_EQ(put.header("access-control-allow-origin").has_value(), allowed) << c.origin;
      Reply get = serve(*tree, Request{"GET", "/charts?id=abc", {{"Origin", c.origin}}, ""});
      EXPECT_EQ(get.status, allowed ? 200u : 500u) << "GET from " << c.origin;
      if (!allowed) {
        std::string want =
            std::string(
                R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(CorsForbidden { kind: OriginNotAllowed(\")j") +
            c.origin + R"j(\") })","status":"500 Internal Server Error"})j";
        EXPECT_EQ(p.body, want);
        EXPECT_EQ(get.body, want);
        // Only content-type, so no vary and no allow-origin header on refusals.
        EXPECT_EQ(get.headers.size(), 1u) << "error replies carry no cache or CORS headers";
      }
    }
  }
  // A request without an Origin is no cross-origin request.
  EXPECT_EQ(serve(*by_default, Request{"GET", "/charts?id=abc", {}, ""}).status, 200u);
}

// Replies that may carry access-control-allow-origin say that they vary with
// Origin, with or without one in the request, after their own headers.
TEST(RouteTree, VaryOnOriginAfterTheRoutesHeaders) {
  // Three GETs answered by different routes: the id lookup, the ping route for "/graph?", and the
  // graph query route.
  auto full = full_tree();
  // Without an Origin, vary is still added, because the reply could have differed had one been
  // sent.
  for (const char* origin : {static_cast<const char*>(nullptr), "http://localhost:5173"}) {
    for (const char* target : {"/charts?id=abc", "/graph?", "/graph?ids=a"}) {
      Request r{"GET", target, {}, ""};
      if (origin) r.headers.emplace_back("Origin", origin);
      Reply reply = serve(*full, r);
      ASSERT_FALSE(reply.headers.empty()) << target;
      // vary must come after the headers the route set itself, so it is the last header.
      EXPECT_EQ(reply.headers.back(), (std::pair<std::string, std::string>{"vary", "Origin"}))
          << target;
      EXPECT_EQ(reply.header("access-control-allow-origin").has_value(), origin != nullptr);
    }
  }
  // A successful preflight also carries vary as its last header.
  Request pre{"OPTIONS", "/graph", {{"Origin", "http://localhost:5173"}}, ""};
  pre.headers.emplace_back("Access-Control-Request-Method", "GET");
  // The preflight path appends vary after its allow headers.
  EXPECT_EQ(serve(*full, pre).headers.back().first, "vary");
  // No-GPU mode has no policy and never names an origin.
  EXPECT_FALSE(serve(*liveness_routes(), Request{"GET", "/graph?", {}, ""}).header("vary"));
}

// A page that rebinds a name of its own to 127.0.0.1 still names it in
// Host: such a request is answered 421 before any route runs, in both modes.
TEST(RouteTree, HostsOtherThanAddressesAndLocalhostAreMisdirected) {
  // No Host line and an empty Host both pass. A bare number such as "2130706433" and a non-numeric
  // port are refused.
  const struct {
    std::vector<const char*> hosts;  // Host field lines; none: no host
    bool served;
  } cases[] = {
      {{}, true},
      {{"127.0.0.1:3001"}, true},
      {{"127.0.0.1"}, true},
      {{"192.168.1.20:3001"}, true},
      {{"0.0.0.0:3001"}, true},
      {{"[::1]:3001"}, true},
      {{"[::1]"}, true},
      {{"localhost"}, true},
      {{"localhost:3001"}, true},
      {{"LOCALHOST:3001"}, true},
      {{"plots.localhost:3001"}, true},
      {{""}, true},
      {{"evil.example"}, false},
      {{"evil.example:3001"}, false},
      {{"x"}, false},
      {{"localhost.evil.example:3001"}, false},
      {{"127.0.0.1.evil.example"}, false},
      {{"2130706433:3001"}, false},
      {{"localhost:http"}, false},
      {{"[::1"}, false},
      {{"127.0.0.1:3001", "evil.example"}, false},
  };
  auto full = full_tree();
  auto no_gpu = liveness_routes();
  for (const auto& c : cases) {
    for (const RouteTree* tree : {full.get(), no_gpu.get()}) {
      // PUT /graph stores in the full tree. In no-GPU mode it would be 405, so a served host only
      // needs "not 421" there.
      Request put{"PUT", "/graph", {}, "{}"};
      for (const char* h : c.hosts) put.headers.emplace_back("Host", h);
      int stores = g_stores;
      Reply reply = serve(*tree, put);
      // Names the last Host line in failure messages, which is the foreign one in the two-line
      // case.
      std::string what = c.hosts.empty() ? "(none)" : c.hosts.back();
      if (c.served) {
        EXPECT_NE(reply.status, 421u) << what;
        continue;
      }
      EXPECT_EQ(reply.status, 421u) << what;
      // A misdirected request must not run the store handler.
      EXPECT_EQ(g_stores, stores) << what;
      EXPECT_EQ(reply.header("content-type"), "application/json");
      // rfind with position 0 checks that the body starts with this prefix.
      EXPECT_EQ(reply.body.rfind(R"({"message":"MISDIRECTED_REQUEST: host \")", 0), 0u)
          << reply.body;
      EXPECT_NE(reply.body.find(R"("status":"421 Misdirected Request"})"), std::string::npos);
    }
  }
  // The full message quotes the Host value with its port.
  Reply named = serve(*full, Request{"GET", "/graph?", {{"Host", "evil.example:3001"}}, ""});
  EXPECT_EQ(
      named.body,
      R"j({"message":"MISDIRECTED_REQUEST: host \"evil.example:3001\" is not served: only IP addresses, localhost and names under .localhost are","status":"421 Misdirected Request"})j");
  // The Host rule comes first: a preflight from a local page to a foreign
  // name is no preflight.
  Request pre{"OPTIONS", "/graph", {{"Host", "evil.example"}, {"Origin", "http://localhost"}}, ""};
  pre.headers.emplace_back("Access-Control-Request-Method", "GET");
  // The Host check runs before origin and preflight handling, so a local Origin does not turn this
  // into a 200 preflight.
  EXPECT_EQ(serve(*full, pre).status, 421u);
}

// NotFound survives only while it is the only kind merged. Other kinds are kept in merge order,
// which debug_string shows.
TEST(Refusals, MergingKeepsEveryKindButNotFound) {
  Rejection r;
  r.merge(Refusal::of(RefusalKind::NotFound));
  r.merge(Refusal::of(RefusalKind::NotFound));
  EXPECT_TRUE(r.is_not_found());
  r.merge(Refusal::of(RefusalKind::UnsupportedMediaType));
  r.merge(Refusal::of(RefusalKind::NotFound));
  r.merge(Refusal::of(RefusalKind::MethodNotAllowed));
  EXPECT_FALSE(r.is_not_found());
  EXPECT_TRUE(r.find(RefusalKind::UnsupportedMediaType));
  EXPECT_TRUE(r.find(RefusalKind::MethodNotAllowed));
  EXPECT_FALSE(r.find(RefusalKind::NotFound));
  EXPECT_EQ(debug_string(r), "Rejection([UnsupportedMediaType, MethodNotAllowed])");
  // With UnsupportedMediaType and MethodNotAllowed both present, handle_rejection answers 405.
  EXPECT_EQ(handle_rejection(r).status, 405u);

  // A ServerError outranks a body error and a method not allowed, wherever it stands.
  r.merge(Refusal::body("m"));
  r.merge(Refusal::server(ServerError::request("r")));
  EXPECT_EQ(handle_rejection(r).status, 400u);
  // The body carries the server error's own text, not the body refusal's "m".
  EXPECT_NE(handle_rejection(r).body.find("Request Error: r"), std::string::npos);
}

TEST(Routes, PathAndMediaTypeChecks) {
  EXPECT_TRUE(path_matches("/charts", "charts", PathRest::MustEnd));
  EXPECT_TRUE(path_matches("/charts/", "charts", PathRest::MustEnd));
  EXPECT_FALSE(path_matches("/charts/x", "charts", PathRest::MustEnd));
  // A second slash leaves a non-empty segment, so MustEnd refuses it.
  EXPECT_FALSE(path_matches("/charts//", "charts", PathRest::MustEnd));
  EXPECT_TRUE(path_matches("/graph/a/b", "graph", PathRest::Anything));
  // The word must end at a segment boundary even with Anything, so "/graphs" is not "/graph".
  EXPECT_FALSE(path_matches("/graphs", "graph", PathRest::Anything));
  // Paths are compared without percent-decoding.
  EXPECT_FALSE(path_matches("/%63harts", "charts", PathRest::MustEnd));

  // An absent Content-Type counts as JSON; an empty one (below) does not.
  EXPECT_TRUE(is_json_content_type(std::nullopt));
  EXPECT_TRUE(is_json_content_type("application/json"));
  // Type and subtype are compared case-insensitively, and blanks before the parameter are allowed.
  EXPECT_TRUE(is_json_content_type("APPLICATION/Json ; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type("text/plain"));
  // The subtype must be exactly json, so a "+json" suffix type is refused.
  EXPECT_FALSE(is_json_content_type("application/json-patch+json"));
  EXPECT_FALSE(is_json_content_type(""));
  EXPECT_FALSE(is_json_content_type("application"));
  // Blanks around the slash are refused.
  EXPECT_FALSE(is_json_content_type("application / json"));
  // A parameter name without "=value" makes the whole value invalid.
  EXPECT_FALSE(is_json_content_type("application/json; charset"));
}

}  // namespace
}  // namespace plotforge::server
