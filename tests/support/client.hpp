// A small libcurl client: one request, the whole reply.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotforge::testing {

enum class Protocol {
  Http1,   // HTTP/1.1 (over TLS: ALPN offers only http/1.1)
  Http2,   // HTTP/2: prior knowledge on plain TCP, ALPN h2 over TLS
  NoAlpn,  // TLS without ALPN, so HTTP/1.1
};

struct Call {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  Protocol protocol = Protocol::Http1;
};

struct Answer {
  long status = 0;       // 0 when the transfer failed
  int http_version = 0;  // 11 or 2
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string error;                                         // libcurl's message when status is 0

  std::optional<std::string> header(const std::string& lower_name) const;
};

Answer fetch(const Call& call);

}  // namespace plotforge::testing
