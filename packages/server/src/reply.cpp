/*
 * Builds replies and reads them back: the header lookup compares names without regard to case, the
 * constructors set a status with or without a typed body, and status codes map to their HTTP
 * reason text.
 */
#include <server/reply.hpp>

#include <strings.h>

namespace plotforge::server {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    // Checking sizes first keeps strncasecmp from reading past the shorter name; the first match
    // in list order wins, so a later duplicate header is never returned.
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) {
      return std::string_view(v);
    }
  }
  return std::nullopt;
}

Reply Reply::with_body(unsigned status, std::string content_type, std::string body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("content-type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

Reply Reply::empty(unsigned status) {
  Reply r;
  r.status = status;
  return r;
}

Reply json_reply(std::string json_text) {
  return Reply::with_body(200, "application/json", std::move(json_text));
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // A status not listed, such as 201, gives an empty phrase.
    default:
      return "";
  }
}

}  // namespace plotforge::server
