/*
 * Holds the checks every route shares and the route pieces that are not templates. Each route runs
 * check_method_and_path on the split target, then its input check, then its handler.
 * to_route_result turns a handler's ServerError into a Server refusal. ping answers the liveness
 * check on GET "graph" through RawQueryRoute.
 */
#include "routes/route.hpp"

#include "routes/media_type.hpp"

#include <core/ascii.hpp>

#include <boost/asio/use_awaitable.hpp>

namespace plotforge::server {

Target split_target(std::string_view target) {
  auto q = target.find('?');
  // "/graph?" gives an empty but present query, while "/graph" gives none.
  if (q == std::string_view::npos) return {target, std::nullopt};
  return {target.substr(0, q), target.substr(q + 1)};
}

bool path_matches(std::string_view path, std::string_view word, PathRest rest) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  if (first != word) return false;
  // With MustEnd, "/charts" and "/charts/" match but "/charts/x" does not; "/chartsx" fails on the
  // word for either rest.
  if (rest == PathRest::Anything || slash == std::string_view::npos) return true;
  return path.substr(slash) == "/";
}

bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return true;
  auto media = parse_media_type(*content_type);
  return media && core::ascii_iequals(media->type, "application") &&
         core::ascii_iequals(media->subtype, "json");
}

std::optional<Refusal> check_method_and_path(const Request& request, std::string_view method,
                                             std::string_view word, PathRest rest) {
  // The method is checked before the path, so a request with another method is refused as
  // MethodNotAllowed whatever its path.
  if (request.method != method) return Refusal::of(RefusalKind::MethodNotAllowed);
  if (!path_matches(split_target(request.target).path, word, rest)) {
    return Refusal::of(RefusalKind::NotFound);
  }
  return std::nullopt;
}

boost::asio::awaitable<RouteResult> RawQueryRoute::operator()(const Request& request) const {
  if (auto refusal = check_method_and_path(request, "GET", word_, PathRest::MustEnd)) {
    co_return *refusal;
  }
  auto query = split_target(request.target).query;
  // "/graph" with no "?" is refused as InvalidQuery, while "/graph?" reaches the handler with an
  // empty query.
  if (!query) co_return Refusal::of(RefusalKind::InvalidQuery);
  co_return co_await handler_(std::string(*query),
                              RequestContext::of(request));
}

RouteResult ping(std::string_view raw_query) {
  // "/graph?" answers 204, and any query text is refused as not found.
  if (raw_query.empty()) return Reply::empty(204);
  return Refusal::of(RefusalKind::NotFound);
}

namespace {
boost::asio::awaitable<RouteResult> ping_handler(std::string raw_query, RequestContext) {
  co_return ping(raw_query);
}
}  // namespace

Route ping_route() { return RawQueryRoute("graph", ping_handler); }

}  // namespace plotforge::server
