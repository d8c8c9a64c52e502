// The render line: graph renders use the GPU one at a time, and the line
// decides whose turn comes next.
//
// - Connections take turns: each connection (Request::connection) has its own
//   queue, and turns go round the connections with renders waiting, so one
//   connection's burst delays another connection's render by at most one of
//   its own renders per round.
// - It is bounded: a render that would find too many renders waiting, or
//   would wait longer than the bound by the line's estimate of render times,
//   is refused at once, with the seconds after which to try again.
// - A render whose client leaves while it waits (its abandon flag raised)
//   leaves the line within one sweep period and takes no turn.
//
// It does not run renders itself and knows nothing of the GPU: a turn is a
// permission, held as a value and ended by destroying it.
//
//   auto turn = co_await line.take_turn(connection, pixels, abandoned);
//   if (!turn) return line_refusal_reply(turn.error());
//   render();   // the next turn starts when `*turn` is destroyed
#pragma once

#include <server/reply.hpp>

#include <core/expected.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plotforge::server {

struct RenderLineBounds {
  // Renders waiting for a turn, all connections together.
  std::size_t max_waiting = 1024;
  // Renders waiting from one connection (an HTTP/2 connection may have many
  // streams open; HTTP/1.1 has one request at a time).
  std::size_t max_waiting_per_connection = 256;
  // The longest expected wait for a turn that the line accepts.
  std::chrono::milliseconds max_expected_wait{30'000};
  // How often waiting renders are checked for clients that left.
  std::chrono::milliseconds abandon_sweep{20};
  // Renders timed before the estimate may refuse one: until then it rests
  // on a guess, and the line only counts.
  std::size_t timed_before_refusing = 3;
};

// What a render costs the GPU's turn: its canvas and the histogram texels it
// prepares and uploads (a thumbnail of a large histogram costs as much as a
// large canvas).
struct RenderCost {
  RenderCost(std::uint64_t canvas_pixels = 0, std::uint64_t histogram_texels = 0)
      : pixels(canvas_pixels), texels(histogram_texels) {}
  std::uint64_t pixels = 0;
  std::uint64_t texels = 0;
};

enum class LineRefusalKind {
  Full,            // max_waiting renders wait already
  ConnectionFull,  // max_waiting_per_connection renders of this connection wait
  TooLong,         // the expected wait exceeds max_expected_wait
  Abandoned,       // the client left while the render waited
};

struct LineRefusal {
  LineRefusalKind kind;
  // Seconds after which the line expects to have room (at least 1); 0 for
  // Abandoned.
  std::uint64_t retry_after_seconds = 0;
  // The expected wait that was refused (TooLong), in milliseconds.
  std::uint64_t expected_wait_ms = 0;
  // The bound that refused: a count of renders, or milliseconds (TooLong).
  std::uint64_t bound = 0;
};

namespace line_detail {
struct LineState;  // the queues and estimates, shared by the line and its turns
}

// The permission to render: the next turn starts when it is destroyed (or
// `end()` is called). Safe to end on any thread.
class RenderTurn {
 public:
  RenderTurn() = default;
  RenderTurn(RenderTurn&& other) noexcept = default;
  RenderTurn& operator=(RenderTurn&& other) noexcept;
  RenderTurn(const RenderTurn&) = delete;
  RenderTurn& operator=(const RenderTurn&) = delete;
  ~RenderTurn() { end(); }

  void end() noexcept;
  [[nodiscard]] bool active() const { return line_ != nullptr; }
  // The line learns how long renders take from the turns it hands out; a
  // turn that drew nothing (its client left, the renderer refused the
  // canvas) would teach it that renders cost nothing.
  void skip_timing() noexcept { timed_ = false; }

  explicit RenderTurn(std::shared_ptr<line_detail::LineState> line) : line_(std::move(line)) {}

 private:
  std::shared_ptr<line_detail::LineState> line_;
  bool timed_ = true;
};

using TurnResult = core::Expected<RenderTurn, LineRefusal>;

namespace line_detail {
// A suspended take_turn, type-erased.
struct Waiter {
  virtual ~Waiter() = default;
  // Posts the outcome to the waiter's own executor; never throws (an outcome
  // that cannot be delivered is dropped, which ends a granted turn).
  virtual void resume(TurnResult outcome) noexcept = 0;
  std::uint64_t connection = 0;
  double units = 0;  // the render's size in the line's cost units
  AbandonFlag abandoned;
};
template <class Handler>
struct WaiterFor;
// Grants, refuses or queues `waiter`; every outcome goes through resume().
void enqueue(const std::shared_ptr<LineState>& line, std::unique_ptr<Waiter> waiter);
[[nodiscard]] double cost_units(RenderCost cost);
}  // namespace line_detail

class RenderLine {
 public:
  // `sweeps` runs the periodic check for abandoned waiters; it must not be a
  // thread that blocks on renders.
  explicit RenderLine(boost::asio::any_io_executor sweeps, RenderLineBounds bounds = {});
  ~RenderLine();
  RenderLine(const RenderLine&) = delete;
  RenderLine& operator=(const RenderLine&) = delete;

  // Waits for the turn of a render of `cost` from `connection` (0:
  // none; all such renders share one queue). Success: the turn, resumed on
  // the caller's executor. Errors: Full, ConnectionFull or TooLong at once
  // when the line's bounds refuse it; Abandoned when `abandoned` is raised
  // while it waits (or already was).
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto take_turn(std::uint64_t connection, RenderCost cost, AbandonFlag abandoned,
                 CompletionToken&& token = {});

  // Renders waiting now (for tests and logs).
  [[nodiscard]] std::size_t waiting() const;

  // Stops the sweeps, so that the sweep executor's threads can be joined.
  // Waiters left in the line are no longer checked.
  void stop();

 private:
  std::shared_ptr<line_detail::LineState> line_;
};

}  // namespace plotforge::server

#include "admission/render_line-inl.hpp"
