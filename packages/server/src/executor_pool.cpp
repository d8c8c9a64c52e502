#include <server/executor_pool.hpp>

namespace plotforge::server {

ExecutorPool::ExecutorPool(unsigned threads) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) {
    // One thread per loop: the hint lets the loop skip work meant for many.
    loops_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(loops_.back()->get_executor());
  }
  for (auto& loop : loops_) {
    threads_.emplace_back([io = loop.get()] { io->run(); });
  }
}

ExecutorPool::~ExecutorPool() {
  guards_.clear();
  for (auto& loop : loops_) loop->stop();
  for (auto& t : threads_) t.join();
}

boost::asio::any_io_executor ExecutorPool::next() {
  std::size_t i = next_.fetch_add(1, std::memory_order_relaxed) % loops_.size();
  return loops_[i]->get_executor();
}

}  // namespace plotforge::server
