#include "admission/render_line.hpp"

#include "admission/rotation.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace asio = boost::asio;

namespace plotforge::server {
namespace line_detail {
namespace {

using Clock = std::chrono::steady_clock;

// The cost of a render, in the units the line estimates times in: its pixels
// and histogram texels (each is prepared on the CPU and uploaded; their time
// per unit is close to a pixel's) plus a fixed part (passes, the read-back's
// set-up) worth about a 512 x 512 canvas.
constexpr double kFixedUnits = 512.0 * 512.0;
// Seconds per unit before the first render has been timed: about what the
// software rasteriser takes on one core for large canvases.
constexpr double kPriorSecondsPerUnit = 50e-9;
// Weight of the latest render in the running estimate.
constexpr double kLearning = 0.25;

using Queue = Rotation<Waiter>::Queue;

std::uint64_t ceil_seconds(double seconds) {
  if (!(seconds > 1)) return 1;
  return static_cast<std::uint64_t>(std::ceil(std::min(seconds, 1e9)));
}

}  // namespace

double cost_units(RenderCost cost) {
  return static_cast<double>(cost.pixels) + static_cast<double>(cost.texels) + kFixedUnits;
}

struct LineState {
  LineState(asio::any_io_executor sweep_executor, RenderLineBounds line_bounds)
      : bounds(line_bounds), sweeps(std::move(sweep_executor)) {}

  const RenderLineBounds bounds;
  const asio::any_io_executor sweeps;

  mutable std::mutex mutex;
  bool held = false;
  Clock::time_point held_since;
  double held_units = 0;
  // Connections with renders waiting, in the order their turns come: the
  // same fair line as the work ledger's.
  Rotation<Waiter> rotation;
  double seconds_per_unit = kPriorSecondsPerUnit;
  std::size_t timed = 0;  // renders the estimate has learnt from
  bool sweeping = false;
  bool stopped = false;

  // Expected seconds left of the current turn.
  double remaining(Clock::time_point now) const {
    if (!held) return 0;
    const double elapsed = std::chrono::duration<double>(now - held_since).count();
    return std::max(0.0, held_units * seconds_per_unit - elapsed);
  }

  // Expected seconds until the turn of a render that `own` (null: a
  // connection with nothing waiting) would queue now. Turns go round the
  // rotation, so the newcomer, k-th of its connection, comes after the first
  // k renders of every connection and the (k+1)-th of those ahead of its own.
  double expected_wait(const Queue* own, Clock::time_point now) const {
    const double seconds = remaining(now);
    std::size_t k = 0;
    if (own) {
      for (const auto& w : own->waiters) k += !is_abandoned(w->abandoned);
    }
    double units = 0;
    bool ahead = true;
    for (const Queue& q : rotation.queues()) {
      std::size_t take = k;
      if (&q == own) {
        ahead = false;
      } else if (ahead) {
        ++take;
      }
      for (const auto& w : q.waiters) {
        if (take == 0) break;
        if (is_abandoned(w->abandoned)) continue;
        units += w->units;
        --take;
      }
    }
    return seconds + units * seconds_per_unit;
  }

  // The next waiter whose client stays, its queue sent to the back of the
  // rotation; the abandoned ones met on the way go to `gone`.
  std::unique_ptr<Waiter> next_waiter(std::vector<std::unique_ptr<Waiter>>& gone) {
    while (!rotation.empty()) {
      std::unique_ptr<Waiter> w = rotation.take_turn(rotation.queues().begin());
      if (!is_abandoned(w->abandoned)) return w;
      gone.push_back(std::move(w));
    }
    return nullptr;
  }

  void take_abandoned(std::vector<std::unique_ptr<Waiter>>& gone) {
    rotation.remove_if([](const Waiter& w) { return is_abandoned(w.abandoned); },
                       [&](std::unique_ptr<Waiter> w) { gone.push_back(std::move(w)); });
  }
};

namespace {

void resume_all(std::vector<std::unique_ptr<Waiter>>& waiters, const LineRefusal& refusal) {
  for (auto& w : waiters) w->resume(core::fail(refusal));
  waiters.clear();
}

const LineRefusal kAbandoned{LineRefusalKind::Abandoned, 0, 0, 0};

asio::awaitable<void> sweep(std::shared_ptr<LineState> line) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::vector<std::unique_ptr<Waiter>> gone;
  for (;;) {
    timer.expires_after(line->bounds.abandon_sweep);
    co_await timer.async_wait(asio::use_awaitable);
    bool done;
    {
      std::lock_guard lock(line->mutex);
      if (!line->stopped) line->take_abandoned(gone);
      done = line->stopped || line->rotation.empty();
      if (done) line->sweeping = false;
    }
    resume_all(gone, kAbandoned);
    if (done) co_return;
  }
}

void start_sweeps(const std::shared_ptr<LineState>& line) {
  try {
    asio::co_spawn(line->sweeps, sweep(line), asio::detached);
  } catch (...) {
    // Without sweeps, waiters that leave are still dropped when their turn
    // comes; the next queued render tries again.
    std::lock_guard lock(line->mutex);
    line->sweeping = false;
  }
}

// Ends the current turn and hands the next one on.
void release(std::shared_ptr<LineState> line, bool timed) noexcept {
  std::vector<std::unique_ptr<Waiter>> gone;
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard lock(line->mutex);
    const auto now = Clock::now();
    if (timed) {
      const double took = std::chrono::duration<double>(now - line->held_since).count();
      line->seconds_per_unit += kLearning * (took / line->held_units - line->seconds_per_unit);
      ++line->timed;
    }
    next = line->next_waiter(gone);
    if (next) {
      line->held_since = now;
      line->held_units = next->units;
    } else {
      line->held = false;
    }
  }
  resume_all(gone, kAbandoned);
  if (next) next->resume(RenderTurn(std::move(line)));
}

}  // namespace

void enqueue(const std::shared_ptr<LineState>& line, std::unique_ptr<Waiter> waiter) {
  std::optional<TurnResult> now_outcome;
  bool start = false;
  {
    std::lock_guard lock(line->mutex);
    const RenderLineBounds& b = line->bounds;
    const auto now = Clock::now();
    const Queue* own = line->rotation.queue_of(waiter->connection);
    if (is_abandoned(waiter->abandoned)) {
      now_outcome.emplace(core::fail(kAbandoned));
    } else if (!line->held && line->rotation.empty()) {
      line->held = true;
      line->held_since = now;
      line->held_units = waiter->units;
      now_outcome.emplace(RenderTurn(line));
    } else if (line->rotation.size() >= b.max_waiting ||
               (own && own->waiters.size() >= b.max_waiting_per_connection)) {
      // Room comes back once the next waiting render has had its turn.
      double next = line->expected_wait(nullptr, now);
      if (!line->rotation.empty()) {
        next = line->remaining(now) +
               line->rotation.queues().front().waiters.front()->units * line->seconds_per_unit;
      }
      const bool full = line->rotation.size() >= b.max_waiting;
      now_outcome.emplace(core::fail(
          LineRefusal{full ? LineRefusalKind::Full : LineRefusalKind::ConnectionFull,
                      ceil_seconds(next), 0, full ? b.max_waiting : b.max_waiting_per_connection}));
    } else if (double wait = line->expected_wait(own, now);
               line->timed >= b.timed_before_refusing &&
               wait * 1000 > static_cast<double>(b.max_expected_wait.count())) {
      // After the excess has drained, the same render would be let in.
      const double excess = wait - std::chrono::duration<double>(b.max_expected_wait).count();
      now_outcome.emplace(core::fail(LineRefusal{
          LineRefusalKind::TooLong, ceil_seconds(excess), static_cast<std::uint64_t>(wait * 1000),
          static_cast<std::uint64_t>(b.max_expected_wait.count())}));
    } else {
      const std::uint64_t connection = waiter->connection;
      line->rotation.push(connection, std::move(waiter));
      if (!line->sweeping && !line->stopped) line->sweeping = start = true;
    }
  }
  if (now_outcome) waiter->resume(std::move(*now_outcome));
  if (start) start_sweeps(line);
}

}  // namespace line_detail

RenderTurn& RenderTurn::operator=(RenderTurn&& other) noexcept {
  if (this != &other) {
    end();
    line_ = std::move(other.line_);
    timed_ = other.timed_;
  }
  return *this;
}

void RenderTurn::end() noexcept {
  if (line_) line_detail::release(std::exchange(line_, nullptr), timed_);
}

RenderLine::RenderLine(asio::any_io_executor sweeps, RenderLineBounds bounds)
    : line_(std::make_shared<line_detail::LineState>(std::move(sweeps), bounds)) {}

RenderLine::~RenderLine() { stop(); }

std::size_t RenderLine::waiting() const {
  std::lock_guard lock(line_->mutex);
  return line_->rotation.size();
}

void RenderLine::stop() {
  std::lock_guard lock(line_->mutex);
  line_->stopped = true;
}

}  // namespace plotforge::server
