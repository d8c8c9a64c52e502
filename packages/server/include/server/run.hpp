// The server routine: builds the service of the configured mode (the full
// service with GPU backend and object store, or the liveness check alone in
// no-GPU mode), binds, and serves until the listener fails.
#pragma once

#include <server/config.hpp>
#include <server/error.hpp>
#include <server/executor_pool.hpp>

#include <core/expected.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace plotforge::server {

// Settings of the HTTP layer that do not belong to Config.
struct ServeSettings {
  std::optional<std::string> tls_cert_path;  // PEM certificate chain file
  std::optional<std::string> tls_key_path;   // PEM (PKCS#8) private key file
  std::uint64_t max_body_bytes = std::uint64_t{1} << 30;
  // Bytes of request bodies buffered at once, all connections together; none:
  // max_body_bytes.
  std::optional<std::uint64_t> body_budget_bytes;
  // How long an idle connection is kept: HTTP/1.1 between requests, HTTP/2
  // with no stream open.
  std::chrono::milliseconds keep_alive = std::chrono::seconds(60);
  ExecutorPool* pool = nullptr;  // where connections and request handlers run
};

struct RunFailure {
  enum class Kind {
    Server,    // `error` is set: logged by the caller in its debug form
    StartUp,   // bind or TLS failure; `message` was written to standard error
    Listener,  // the listener died; "server error: ..." was logged
  };
  Kind kind;
  std::optional<ServerError> error;
  std::string message;
};

// Connections and request tasks run on `settings.pool`. Returns only on
// failure.
[[nodiscard]] boost::asio::awaitable<core::Expected<void, RunFailure>> run(Config config,
                                                                           ServeSettings settings);

}  // namespace plotforge::server
