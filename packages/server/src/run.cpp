/*
 * Starts the service and runs it until the listener fails: run picks the route builder (liveness
 * only in no-GPU mode; otherwise a started backend, the object store and a GraphRenderer), fills
 * the ConnectionContext limits, loads TLS material for https, binds, and only then builds the
 * routes from the bound address. Every return is a RunFailure: StartUp for TLS and binding errors,
 * Server for a backend that fails to start, and Listener once accept_loop ends.
 */
#include <server/run.hpp>

#include "backend_start.hpp"

#include <graphics/backend.hpp>

#include "http/body_budget.hpp"
#include "http/listener.hpp"
#include "http/tls.hpp"
#include "render/render_workers.hpp"
#include "routes/table.hpp"
#include "state/state.hpp"

#include <core/log.hpp>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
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

// Prints the message to stderr as well as returning it, so a start-up error is visible even if the
// caller does not log it.
RunFailure start_up_failure(std::string message) {
  std::cerr << message << std::endl;
  return {RunFailure::Kind::StartUp, std::nullopt, std::move(message)};
}

}  // namespace

// The Config is taken by value because its address is overwritten with the bound endpoint before
// the routes are built.
asio::awaitable<core::Expected<void, RunFailure>> run(Config config, ServeSettings settings) {
  auto executor = co_await asio::this_coro::executor;
  std::string protocol = config.protocol;

  // The routes are built once listening succeeded: the hrefs of the store
  // replies name the port really bound (port 0 picks one).
  std::function<std::shared_ptr<const RouteTree>(const Config&)> build_routes;
  // No backend, renderer or store is created in this mode; the builder ignores the config.
  if (config.no_gpu) {
    core::log::warn("server", "NO_GPU Set, No Images Will Be Generated");
    build_routes = [](const Config&) { return liveness_routes(); };
  } else {
    SharedBackend backend;
    // A backend that fails to start stops run before anything binds, and its error is carried in
    // the Server failure.
    if (auto started = server::start_backend(config, backend); !started) {
      co_return core::fail(RunFailure{RunFailure::Kind::Server, std::move(started).error(), {}});
    }
    // Holds up to kCacheCapacity entries per cache, with config.store_bytes passed as its byte
    // limit.
    auto state = State::create(kCacheCapacity, config.store_bytes);
    // Renders, read-backs and encodings block their thread; they get threads
    // of their own so that the I/O loops keep answering meanwhile.
    std::uint32_t max_texture_side = 0;
    {
      // The lock is held only inside this block, so it is released before backend is moved into
      // the renderer below.
      auto gpu = co_await backend->lock();
      max_texture_side = gpu->device.limits().max_texture_dimension_2d;
    }
    // The renderer gets its own CPU workers (two to eight threads, from the hardware count) and a
    // work ledger limited by config.work_bytes.
    GraphRenderer renderer{std::move(backend),
                           std::make_shared<RenderWorkers>(render_cpu_threads()),
                           WorkLedger::create(config.work_bytes), max_texture_side};
    // Captures renderer and state, so they live as long as the builder; routes are built once,
    // after binding.
    build_routes = [renderer = std::move(renderer), state = std::move(state)](const Config& bound) {
      return server::routes(bound, renderer, state);
    };
  }

  // Taken before binding, so start-up errors name the requested address, e.g. port 0 rather than
  // the one picked.
  std::string address = to_string(config.address);
  http::ConnectionContext context;
  context.limits.max_body_bytes = settings.max_body_bytes;
  // With no explicit budget, the default is derived from the per-body limit.
  context.limits.body_budget = std::make_shared<http::BodyBudget>(
      settings.body_budget_bytes.value_or(http::default_body_budget(settings.max_body_bytes)));
  context.limits.keep_alive = settings.keep_alive;
  context.pool = settings.pool;
  // Caps both connections served at once and connections waiting for a slot.
  context.gate = std::make_shared<http::ConnectionGate>(config.max_connections,
                                                        config.max_waiting_connections);
  context.first_bytes_deadline = config.first_bytes_deadline;

  bool tls = protocol == "https";
  if (tls) {
    // Both PEM paths are required; either one missing fails start-up before anything binds.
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
  // With port 0 this replaces 0 with the port the system picked, which the store replies' hrefs
  // then name.
  config.address = acceptor->local_endpoint();
  context.service = std::make_shared<const http::Service>(as_service(build_routes(config)));
  core::log::info(http::kLogTarget, std::string("listening on ") + (tls ? "https://" : "http://") +
                                        to_string(config.address));

  // accept_loop returns only when listening fails, with the reason as text.
  std::string error = co_await http::accept_loop(*acceptor, context);
  core::log::error(http::kLogTarget, "server error: " + error);
  co_return core::fail(RunFailure{RunFailure::Kind::Listener, std::nullopt, std::move(error)});
}

}  // namespace plotforge::server
