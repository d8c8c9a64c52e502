// plotforge: the rendering service. Everything comes from the environment,
// read once at start-up; there are no options and no configuration file.
#include <server/config.hpp>
#include <server/executor_pool.hpp>
#include <server/run.hpp>

#include <core/env.hpp>
#include <core/log.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace plotforge;

namespace {

// Set in main before async_main is spawned, and read only there. The pool it points into lives
// until exit_now ends the process.
server::ExecutorPool* g_pool = nullptr;

// _Exit runs no atexit handlers or static destructors, so buffered output is flushed by hand
// first.
[[noreturn]] void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void install_logger() {
  auto skarv = core::env_var("SKARV");
  // PLOTFORGE_LOG wins; without it the default filter is chosen from SKARV when that is set.
  auto filter = core::env_var("PLOTFORGE_LOG")
                    .value_or(std::string(core::log::default_filter(
                        skarv ? std::optional<std::string_view>(*skarv) : std::nullopt)));
  auto style = core::env_var("PLOTFORGE_LOG_STYLE");
  core::log::install(
      core::log::Filter::parse(filter),
      core::log::parse_style(style ? std::optional<std::string_view>(*style) : std::nullopt));
}

// A positive whole number, or nothing.
std::optional<std::uint64_t> parse_count(const std::string& text) {
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing text such as "12ms". from_chars takes no sign for an unsigned
  // type, so "-1" fails. An overflow gives result_out_of_range, and "0" is refused by n == 0.
  if (ec != std::errc() || ptr != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

// A whole number from the environment, when set: of `unit` (none: a bare
// count), above 0 and at most `most` (0: no bound). A bad one ends start-up.
std::optional<std::uint64_t> count_setting(const char* name, const char* unit = nullptr,
                                           std::uint64_t most = 0) {
  auto text = core::env_var(name);
  if (!text) return std::nullopt;
  auto n = parse_count(*text);
  // With PLOTFORGE_FIRST_BYTES_MS=3600001 this prints "must be a whole number of milliseconds from
  // 1 to 3600000, got "3600001"" and start-up ends with status 1.
  if (!n || (most != 0 && *n > most)) {
    std::cerr << "plotforge: " << name << " must be a whole number"
              << (unit ? std::string(" of ") + unit : std::string())
              << (most != 0 ? " from 1 to " + std::to_string(most) : std::string(" above 0"))
              << ", got \"" << *text << "\"" << std::endl;
    exit_now(1);
  }
  return n;
}

// Byte settings have no upper bound, only above 0.
std::optional<std::uint64_t> byte_setting(const char* name) { return count_setting(name, "bytes"); }

asio::awaitable<void> async_main() {
  install_logger();

  auto host = core::env_var("ORVANE_GRAPHICS_HOST").value_or("127.0.0.1");
  auto port = core::env_var("ORVANE_GRAPHICS_PORT").value_or("3001");
  auto protocol = core::env_var("ORVANE_GRAPHICS_PROTOCOL").value_or("https");
  bool no_gpu = core::parse_bool(core::env_var("NO_GPU").value_or("0"));
  auto backend = core::env_var("BACKEND").value_or("primary");

  server::Config config = server::Config{}.with_protocol(protocol);
  auto with_address = config.with_address(host, port);
  // A host or port that with_address refuses ends start-up before anything listens.
  if (!with_address) {
    std::cerr << "plotforge: " << with_address.error() << std::endl;
    exit_now(1);
  }
  config = std::move(*with_address);
  config.no_gpu = no_gpu;
  config = config.with_backend(backend);
  if (auto origins = core::env_var("PLOTFORGE_ALLOWED_ORIGINS")) {
    auto with_origins = config.with_allowed_origins(*origins);
    if (!with_origins) {
      std::cerr << "plotforge: " << with_origins.error() << std::endl;
      exit_now(1);
    }
    config = std::move(*with_origins);
  }

  server::ServeSettings settings;
  settings.pool = g_pool;
  settings.tls_cert_path = core::env_var("ORVANE_GRAPHICS_TLS_CERT");
  settings.tls_key_path = core::env_var("ORVANE_GRAPHICS_TLS_KEY");
  // max_body_bytes is only replaced when the variable is set, while body_budget_bytes takes the
  // optional as it is, so it stays empty when unset.
  if (auto limit = byte_setting("PLOTFORGE_MAX_BODY_BYTES")) settings.max_body_bytes = *limit;
  settings.body_budget_bytes = byte_setting("PLOTFORGE_BODY_BUDGET_BYTES");
  if (auto budget = byte_setting("PLOTFORGE_STORE_BYTES")) config.store_bytes = *budget;
  if (auto budget = byte_setting("PLOTFORGE_WORK_BYTES")) config.work_bytes = *budget;
  if (auto n = count_setting("PLOTFORGE_MAX_CONNECTIONS")) config.max_connections = *n;
  if (auto n = count_setting("PLOTFORGE_MAX_WAITING_CONNECTIONS")) {
    config.max_waiting_connections = *n;
  }
  if (auto n = count_setting("PLOTFORGE_FIRST_BYTES_MS", "milliseconds", 3'600'000)) {
    config.first_bytes_deadline = std::chrono::milliseconds(*n);
  }
  if (auto n = count_setting("PLOTFORGE_KEEP_ALIVE_SECONDS", "seconds", 86400)) {
    settings.keep_alive = std::chrono::seconds(*n);
  }

  // run returns only once serving has ended. Any failure exits with 1, and only a Server failure
  // is logged first.
  auto result = co_await server::run(std::move(config), std::move(settings));
  if (!result) {
    const auto& failure = result.error();
    if (failure.kind == server::RunFailure::Kind::Server) {
      core::log::error("plotforge", server::debug_string(*failure.error));
    }
    // The listener dying is a failure too, never a clean stop.
    exit_now(1);
  }
}

}  // namespace

int main() {
  // hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (auto text = core::env_var("PLOTFORGE_WORKER_THREADS")) {
    auto n = parse_count(*text);
    // Checked here by hand rather than through count_setting: for example, "0", "5000" or "4x"
    // gives this message and status 1.
    if (!n || *n > 4096) {
      std::cerr
          << "Failed building the Runtime: PLOTFORGE_WORKER_THREADS must be a whole number from 1 "
             "to 4096, got \""
          << *text << "\"" << std::endl;
      return 1;
    }
    threads = static_cast<unsigned>(*n);
  }

  std::unique_ptr<server::ExecutorPool> pool;
  try {
    // Building the pool may throw, for instance when a thread cannot be started.
    pool = std::make_unique<server::ExecutorPool>(threads);
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << std::endl;
    return 1;
  }
  g_pool = pool.get();

  // The main thread blocks in get() until async_main finishes on the pool's first executor; an
  // exception thrown there is rethrown by get().
  auto done = asio::co_spawn(pool->first(), async_main(), asio::use_future);
  try {
    done.get();
  } catch (const std::exception& e) {
    core::log::error("plotforge", std::string("start-up failed: ") + e.what());
    exit_now(1);
  }
  // async_main returning normally ends the process with status 0.
  exit_now(0);
}
