// The TLS server settings: certificate chain and key from PEM files, TLS 1.2
// at least with the cipher suites HTTP/2 permits, no client certificates,
// and ALPN choosing "h2", then "http/1.1".
#pragma once

#include <core/expected.hpp>

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace plotforge::server::http {

// Success: a context ready for server handshakes. Error: the reason, one of
// "certificate parse error", "key contains no private key", "key contains an
// invalid key, " + the TLS layer's reason (or, for a key encrypted with a pass
// phrase, which is never prompted for, a reason saying so), or a file that
// cannot be read.
[[nodiscard]] core::Expected<std::shared_ptr<boost::asio::ssl::context>, std::string>
make_tls_context(const std::string& cert_path, const std::string& key_path);

}  // namespace plotforge::server::http
