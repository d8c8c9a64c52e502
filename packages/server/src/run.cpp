#include <server/run.hpp>

#include "backend_start.hpp"
#include "http/listener.hpp"
#include "http/tls.hpp"
#include "render/render_workers.hpp"
#include "routes/table.hpp"
#include "state/state.hpp"

#include <core/log.hpp>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <iostream>
#include <thread>

namespace asio = boost::asio;

namespace plotforge::server {
namespace {

// Entries per cache of the object store.
constexpr std::uint64_t kCacheCapacity = 1'000'000;

// Threads for PNG encoding and smoothing: enough for the strips of one image
// to spread over the machine, never more than it has.
unsigned render_cpu_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

RunFailure start_up_failure(std::string message) {
  std::cerr << message << std::endl;
  return {RunFailure::Kind::StartUp, std::nullopt, std::move(message)};
}

}  // namespace

asio::awaitable<core::Expected<void, RunFailure>> run(Config config, ServeSettings settings) {
  auto executor = co_await asio::this_coro::executor;
  std::string protocol = config.protocol;

  std::shared_ptr<const RouteTree> tree;
  if (config.no_gpu) {
    core::log::warn("server", "NO_GPU Set, No Images Will Be Generated");
    tree = liveness_routes();
  } else {
    SharedBackend backend;
    if (auto started = server::start_backend(config, backend); !started) {
      co_return core::fail(RunFailure{RunFailure::Kind::Server, std::move(started).error(), {}});
    }
    auto state = std::make_shared<AsyncMutex<State>>(kCacheCapacity);
    // Renders, read-backs and encodings block their thread; they get threads
    // of their own so that the I/O loops keep answering meanwhile.
    GraphRenderer renderer{std::move(backend),
                           std::make_shared<RenderWorkers>(render_cpu_threads())};
    tree = server::routes(config, std::move(renderer), std::move(state));
  }

  std::string address = to_string(config.address);
  http::ConnectionContext context;
  context.service = std::make_shared<const http::Service>(as_service(tree));
  context.limits.max_body_bytes = settings.max_body_bytes;
  context.pool = settings.pool;

  bool tls = protocol == "https";
  if (tls) {
    if (!settings.tls_cert_path || !settings.tls_key_path) {
      co_return core::fail(start_up_failure(
          "error binding to " + address +
          ": https needs TLS material: set ORVANE_GRAPHICS_TLS_CERT to the PEM certificate chain "
          "file and ORVANE_GRAPHICS_TLS_KEY to the PEM (PKCS#8) private key file"));
    }
    auto ctx = http::make_tls_context(*settings.tls_cert_path, *settings.tls_key_path);
    if (!ctx)
      co_return core::fail(start_up_failure("error binding to " + address + ": " + ctx.error()));
    context.tls = std::move(*ctx);
  }

  auto acceptor = http::bind_listener(executor, config.address);
  if (!acceptor) {
    co_return core::fail(start_up_failure("error binding to " + address + ": " + acceptor.error()));
  }
  core::log::info(http::kLogTarget, std::string("listening on ") + (tls ? "https://" : "http://") +
                                        to_string(acceptor->local_endpoint()));

  std::string error = co_await http::accept_loop(*acceptor, context);
  core::log::error(http::kLogTarget, "server error: " + error);
  co_return core::fail(RunFailure{RunFailure::Kind::Listener, std::nullopt, std::move(error)});
}

}  // namespace plotforge::server
