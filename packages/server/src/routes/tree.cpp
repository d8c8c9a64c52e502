#include "routes/tree.hpp"

#include "error_response.hpp"
#include "routes/host_check.hpp"
#include "routes/rejection.hpp"

#include <core/ascii.hpp>
#include <core/log.hpp>

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace plotforge::server {
namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Whether a reply carries access-control-allow-origin depends on the
// request's Origin, so a cache must keep the replies of each origin (and of
// none) apart: a render first shown in a plain <img> would otherwise fail
// fetch() from the cache for as long as it is fresh.
Reply& vary_on_origin(Reply& reply) { return reply.add_header("vary", "Origin"); }
Reply vary_on_origin(Reply&& reply) { return std::move(vary_on_origin(reply)); }

// A preflight's answer, or the refusal of the policy.
std::variant<Reply, Refusal> preflight(const CorsPolicy& cors, const Request& request,
                                       std::string_view origin) {
  auto method = request.header("access-control-request-method");
  if (!method ||
      std::find(cors.methods.begin(), cors.methods.end(), *method) == cors.methods.end()) {
    return Refusal::cors_forbidden(CorsForbiddenKind::MethodNotAllowed);
  }
  // Field lines of a list field combine into one list (each line's entries
  // in order); empty entries carry nothing and are skipped.
  for (const auto& [name, value] : request.headers) {
    if (!core::ascii_iequals(name, "access-control-request-headers")) continue;
    std::string_view rest = value;
    for (bool more = true; more;) {
      auto comma = rest.find(',');
      more = comma != std::string_view::npos;
      std::string entry = core::ascii_lower(core::trim_blanks(rest.substr(0, comma)));
      if (more) rest.remove_prefix(comma + 1);
      if (entry.empty()) continue;
      if (std::find(cors.headers.begin(), cors.headers.end(), entry) == cors.headers.end()) {
        return Refusal::cors_forbidden(CorsForbiddenKind::HeaderNotAllowed);
      }
    }
  }
  Reply reply = Reply::empty(200);
  reply.add_header("access-control-allow-headers", join(cors.headers));
  reply.add_header("access-control-allow-methods", join(cors.methods));
  reply.add_header("access-control-allow-origin", std::string(origin));
  return reply;
}

}  // namespace

CorsPolicy cors_policy(std::vector<std::string> allowed_origins) {
  return {OriginPolicy(std::move(allowed_origins)), {"GET", "PUT"}, {"content-type", "host"}};
}

boost::asio::awaitable<Reply> RouteTree::serve(Request request) const {
  if (auto misdirected = refuse_misdirected(request)) co_return std::move(*misdirected);
  std::optional<std::string> origin;
  if (cors_) {
    if (auto o = request.header("origin")) origin = std::string(*o);
  }
  if (origin && !cors_->origins.allows(*origin)) {
    // Before any route runs, so that such a page stores, reads and draws
    // nothing; a preflight is refused the same way.
    Rejection rejection;
    rejection.merge(Refusal::origin_forbidden(std::move(*origin)));
    co_return handle_rejection(rejection);
  }
  if (origin && request.method == "OPTIONS") {
    auto answer = preflight(*cors_, request, *origin);
    if (auto* reply = std::get_if<Reply>(&answer)) co_return vary_on_origin(std::move(*reply));
    Rejection rejection;
    rejection.merge(std::get<Refusal>(std::move(answer)));
    co_return handle_rejection(rejection);
  }

  Rejection rejection;
  for (const auto& route : routes_) {
    RouteResult result = co_await route(request);
    if (auto* reply = std::get_if<Reply>(&result)) {
      // A handler's own error reply (a 503 of the render line) is an error
      // reply like the others: no cross-origin header.
      if (origin && reply->status < 400) reply->add_header("access-control-allow-origin", *origin);
      if (cors_) vary_on_origin(*reply);
      co_return std::move(*reply);
    }
    rejection.merge(std::get<Refusal>(std::move(result)));
  }
  // Refusals are answered outside the policy: no cross-origin headers.
  co_return handle_rejection(rejection);
}

std::shared_ptr<const RouteTree> finish_routes(CorsPolicy cors, std::vector<Route> routes) {
  return std::make_shared<const RouteTree>(std::move(routes), std::move(cors));
}

std::shared_ptr<const RouteTree> liveness_routes() {
  return std::make_shared<const RouteTree>(std::vector<Route>{ping_route()}, std::nullopt);
}

namespace {

// A handler that throws (out of memory, a broken invariant) fails its own
// request with a 500, never the connection or the service.
boost::asio::awaitable<Reply> serve_guarded(const RouteTree* tree, Request request) {
  try {
    co_return co_await tree->serve(std::move(request));
  } catch (const std::exception& e) {
    core::log::error("server", std::string("request failed: ") + e.what());
  }
  co_return error_reply(500, "INTERNAL_SERVER_ERROR", "request failed");
}

}  // namespace

http::Service as_service(std::shared_ptr<const RouteTree> tree) {
  return [tree = std::move(tree)](Request request) {
    return serve_guarded(tree.get(), std::move(request));
  };
}

}  // namespace plotforge::server
