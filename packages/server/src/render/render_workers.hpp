// Threads for the blocking work of renders: the GPU render with its
// read-back (which waits for the device), the PNG encoding, histogram
// smoothing and large chart SVGs. The I/O loops hand that work over and await
// it, so that a render never stalls the other connections of the loop it
// arrived on. Graph renders first wait for their turn in the render line.
//
//   auto turn = co_await workers.line().take_turn(connection, pixels, abandoned);
//   auto pixels = co_await workers.on_gpu([&] { return render_graph(*gpu, graph); });
//   auto png = co_await workers.on_cpu([&] { return encode_png(*pixels, w, h); });
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "admission/render_line.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace plotforge::server {

class RenderWorkers {
 public:
  // One GPU thread (renders are one at a time under the Backend lock anyway)
  // and `cpu_threads` (at least 1) for encoding and smoothing.
  explicit RenderWorkers(unsigned cpu_threads, RenderLineBounds bounds = {});
  ~RenderWorkers();
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;

  // Runs `work` on the GPU thread and resumes the caller on its own executor
  // with the result; an exception thrown by `work` is rethrown there.
  template <class Work>
  boost::asio::awaitable<std::invoke_result_t<Work>> on_gpu(Work work) {
    return run_on(gpu_, std::move(work));
  }
  // The same on the CPU threads.
  template <class Work>
  boost::asio::awaitable<std::invoke_result_t<Work>> on_cpu(Work work) {
    return run_on(cpu_, std::move(work));
  }
  // Queues `task` on the CPU threads, for work already running there to
  // spread over them (the strips of a PNG image).
  void post_cpu(std::function<void()> task) { boost::asio::post(cpu_, std::move(task)); }

  // The line in which graph renders wait for the GPU.
  RenderLine& line() { return line_; }

 private:
  static void caller_lost() noexcept;
  template <class Work>
  static boost::asio::awaitable<std::invoke_result_t<Work>> run_on(boost::asio::thread_pool& pool,
                                                                   Work work);

  boost::asio::thread_pool gpu_;
  boost::asio::thread_pool cpu_;
  // The line's sweeps for clients that left: never behind a render or an
  // encoding.
  boost::asio::thread_pool sweeps_;
  RenderLine line_;
};

template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work>> RenderWorkers::run_on(
    boost::asio::thread_pool& pool, Work work) {
  using Result = std::invoke_result_t<Work>;
  std::unique_ptr<Result> result;
  std::exception_ptr failure;
  // The caller's frame stays suspended until the handler runs, so the job may
  // write into it; the handler goes back through the caller's own executor.
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [&](auto handler) {
        boost::asio::post(pool, [&, handler = std::move(handler)]() mutable {
          try {
            result = std::make_unique<Result>(work());
          } catch (...) {
            failure = std::current_exception();
          }
          try {
            auto home = boost::asio::get_associated_executor(handler);
            boost::asio::post(home, std::move(handler));
          } catch (...) {
            // The caller cannot be resumed (no memory for the post). Its
            // handler is dropped, which unwinds the caller's coroutine on its
            // own executor and frees what it holds; the pool's thread goes on.
            caller_lost();
          }
        });
      },
      boost::asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

}  // namespace plotforge::server
