#include "routes/tree.hpp"

#include "routes/rejection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace asio = boost::asio;

namespace plotforge::server {
namespace {

// A record that decodes from the body "{}" only, and a query record that
// needs "id=" followed by something.
struct Body {};
struct Query {
  std::string id;
};

std::optional<Body> decode_body(std::string_view body, std::string& message) {
  if (body == "{}") return Body{};
  message = "expected value at line 1 column 1";
  return std::nullopt;
}

std::optional<Query> decode_query(std::string_view query) {
  if (query.substr(0, 3) != "id=" || query.size() == 3) return std::nullopt;
  return Query{std::string(query.substr(3))};
}

asio::awaitable<HandlerResult> store_ok(Body) { co_return json_reply(R"({"id":"x"})"); }

asio::awaitable<HandlerResult> get_by_id(Query q) {
  if (q.id == "missing") co_return core::fail(ServerError::cache("chart"));
  if (q.id == "bad")
    co_return core::fail(ServerError::with_text(ServerErrorKind::Base64, "Invalid symbol"));
  if (q.id == "broken") co_return core::fail(ServerError::charts("Invalid Matrix Shape"));
  co_return Reply::with_body(200, "image/svg+xml", "<svg/>");
}

// Like the graph get route: refuses a query without ids.
asio::awaitable<RouteResult> graph(std::string raw, RequestContext) {
  if (raw.find("ids=") != 0) {
    co_return Refusal::server(
        ServerError::with_text(ServerErrorKind::QueryText, "missing field `ids`"));
  }
  co_return Reply::with_body(200, "image/png", "png");
}

// The full table's shape, with handlers of our own.
std::shared_ptr<const RouteTree> full_tree() {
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
  return finish_routes(cors_policy(), std::move(table));
}

Reply serve(const RouteTree& tree, Request request) {
  asio::io_context io;
  auto f = asio::co_spawn(io, tree.serve(std::move(request)), asio::use_future);
  io.run();
  return f.get();
}

struct Case {
  const char* method;
  const char* target;
  unsigned full;    // status in the full service
  unsigned no_gpu;  // status in no-GPU mode
  const char* content_type = nullptr;
  const char* body = "";
};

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
    Request r{c.method, c.target, {}, c.body};
    if (c.content_type) r.headers.emplace_back("Content-Type", c.content_type);
    EXPECT_EQ(serve(*full, r).status, c.full) << c.method << " " << c.target << " (full)";
    EXPECT_EQ(serve(*no_gpu, r).status, c.no_gpu) << c.method << " " << c.target << " (no GPU)";
  }
}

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
    Reply reply = serve(c.full ? *full : *no_gpu, Request{c.method, c.target, {}, c.body});
    EXPECT_EQ(reply.body, c.json) << c.target;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.headers.size(), 1u) << "error replies carry no cache or CORS headers";
  }
}

TEST(RouteTree, CrossOriginPolicy) {
  auto full = full_tree();
  auto preflight = [&](const char* method, const char* headers) {
    Request r{"OPTIONS", "/charts", {{"Origin", "http://app.local"}}, ""};
    if (method) r.headers.emplace_back("Access-Control-Request-Method", method);
    if (headers) r.headers.emplace_back("Access-Control-Request-Headers", headers);
    return serve(*full, r);
  };

  Reply ok = preflight("PUT", "content-type");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "");
  EXPECT_EQ(ok.header("access-control-allow-origin"), "http://app.local");
  EXPECT_EQ(ok.header("access-control-allow-methods"), "GET, PUT");
  EXPECT_EQ(ok.header("access-control-allow-headers"), "content-type, host");
  EXPECT_EQ(preflight("GET", " Content-Type , HOST ").status, 200u);
  EXPECT_EQ(preflight("GET", nullptr).status, 200u);

  Reply bad_method = preflight("DELETE", "content-type");
  EXPECT_EQ(bad_method.status, 500u);
  EXPECT_EQ(
      bad_method.body,
      R"j({"message":"UNHANDLED_REJECTION: Unhandled Error: Rejection(CorsForbidden { kind: MethodNotAllowed })","status":"500 Internal Server Error"})j");
  EXPECT_EQ(preflight(nullptr, nullptr).status, 500u);
  Reply bad_header = preflight("PUT", "content-type, authorization");
  EXPECT_EQ(bad_header.status, 500u);
  EXPECT_NE(bad_header.body.find("HeaderNotAllowed"), std::string::npos);

  // Repeated field lines form one list, and every entry of it is checked.
  auto preflight_lines = [&](std::vector<const char*> lines) {
    Request r{"OPTIONS", "/charts", {{"Origin", "http://app.local"}}, ""};
    r.headers.emplace_back("Access-Control-Request-Method", "PUT");
    for (const char* line : lines) r.headers.emplace_back("access-control-request-headers", line);
    return serve(*full, r).status;
  };
  EXPECT_EQ(preflight_lines({"content-type", "authorization"}), 500u);
  EXPECT_EQ(preflight_lines({"content-type", "host, x-other"}), 500u);
  EXPECT_EQ(preflight_lines({"content-type", "host"}), 200u);
  EXPECT_EQ(preflight_lines({"content-type, , host,"}), 200u);

  // Actual requests: any origin passes; only successes carry the header.
  Request get{"GET", "/charts?id=abc", {{"Origin", "null"}}, ""};
  EXPECT_EQ(serve(*full, get).header("access-control-allow-origin"), "null");
  get.target = "/charts?id=missing";
  Reply failed = serve(*full, get);
  EXPECT_EQ(failed.status, 404u);
  EXPECT_FALSE(failed.header("access-control-allow-origin"));

  // Without the policy (no-GPU mode) a preflight is just an OPTIONS request.
  Request options{
      "OPTIONS", "/graph?", {{"Origin", "x"}, {"Access-Control-Request-Method", "GET"}}, ""};
  EXPECT_EQ(serve(*liveness_routes(), options).status, 405u);
}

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
  EXPECT_EQ(handle_rejection(r).status, 405u);

  // A ServerError outranks a body error and a method not allowed, wherever it stands.
  r.merge(Refusal::body("m"));
  r.merge(Refusal::server(ServerError::request("r")));
  EXPECT_EQ(handle_rejection(r).status, 400u);
  EXPECT_NE(handle_rejection(r).body.find("Request Error: r"), std::string::npos);
}

TEST(Routes, PathAndMediaTypeChecks) {
  EXPECT_TRUE(path_matches("/charts", "charts", PathRest::MustEnd));
  EXPECT_TRUE(path_matches("/charts/", "charts", PathRest::MustEnd));
  EXPECT_FALSE(path_matches("/charts/x", "charts", PathRest::MustEnd));
  EXPECT_FALSE(path_matches("/charts//", "charts", PathRest::MustEnd));
  EXPECT_TRUE(path_matches("/graph/a/b", "graph", PathRest::Anything));
  EXPECT_FALSE(path_matches("/graphs", "graph", PathRest::Anything));
  EXPECT_FALSE(path_matches("/%63harts", "charts", PathRest::MustEnd));

  EXPECT_TRUE(is_json_content_type(std::nullopt));
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("APPLICATION/Json ; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type("text/plain"));
  EXPECT_FALSE(is_json_content_type("application/json-patch+json"));
  EXPECT_FALSE(is_json_content_type(""));
  EXPECT_FALSE(is_json_content_type("application"));
  EXPECT_FALSE(is_json_content_type("application / json"));
  EXPECT_FALSE(is_json_content_type("application/json; charset"));
}

}  // namespace
}  // namespace plotforge::server
