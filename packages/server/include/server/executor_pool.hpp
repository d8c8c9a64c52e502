// The task executor: one event loop per worker thread. Each connection lives
// on one loop (so its own steps never run at once and need no strand), and
// request handlers can be spread over all of them; loops do not share a
// scheduler lock, which one loop run by many threads would.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace plotforge::server {

class ExecutorPool {
 public:
  // Starts `threads` (at least 1) loops, each run by its own thread. Throws
  // std::system_error when a thread cannot be started.
  explicit ExecutorPool(unsigned threads);
  ~ExecutorPool();
  ExecutorPool(const ExecutorPool&) = delete;
  ExecutorPool& operator=(const ExecutorPool&) = delete;

  // The loops in turn, round robin.
  [[nodiscard]] boost::asio::any_io_executor next();
  [[nodiscard]] boost::asio::any_io_executor first() { return loops_.front()->get_executor(); }
  [[nodiscard]] std::size_t size() const { return loops_.size(); }

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace plotforge::server
