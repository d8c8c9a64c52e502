// Handler test helpers (tests only): run a handler's coroutine to its end,
// and small bodies of each chart kind for the store and get handlers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <utility>
#include <vector>

#include <core/requests.hpp>

namespace plotforge::server::testing {

// The loop lives for the whole test run: a render worker that posts a
// handler's completion back to it may still be inside that post when the
// handler's result has already been taken, so the loop must not be destroyed
// right after it runs dry.
template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
  static thread_local boost::asio::io_context io;
  io.restart();
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      boost::asio::detached);
  io.run();
  return std::move(*out);
}

using Rows = std::vector<std::vector<double>>;

// Two columns, two rows, a legend entry per row.
inline core::StoreChartRequest sample_chart(std::optional<Rows> errors = std::nullopt) {
  core::StoreChartRequest c;
  c.name = "cells";
  c.legend["a"] = core::Factor{"a", "#f00"};
  c.legend["b"] = core::Factor{"b", "#00f"};
  c.data = {{"x", "y"}, {"a", "b"}, Rows{{1, 2}, {3, 4}}, std::move(errors)};
  return c;
}

// One series of two points, the second annotated.
inline core::StoreSeriesRequest sample_series() {
  core::StoreSeriesRequest s;
  s.name = "growth";
  s.legend["a"] = core::Factor{"a", "#00f"};
  s.data.series = {core::Series{"a", {{0, 1}, {1, 2}}, std::vector<core::Annotation>{{1, "top"}}}};
  return s;
}

// One population over two channels on a linear scale.
inline core::StoreSpectralGraphRequest sample_spectral() {
  core::StoreSpectralGraphRequest r;
  r.name = "panel";
  r.columns = {"FL1", "FL2"};
  r.data = {{"1", "cd4", {{0.5, 0.1}, {0.25, 0}}, 488}};
  r.transform = core::Transform{transforms::Linear{0, 1}};
  return r;
}

}  // namespace plotforge::server::testing
