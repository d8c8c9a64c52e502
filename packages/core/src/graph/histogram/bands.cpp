/*
 * Implements the pool behind run_on_threads: a process-wide Pool, built on first use, with one
 * worker fewer than available_threads. run queues one ticket per helper and runs the body on the
 * caller. It then withdraws the tickets nobody took and waits for every worker that took one.
 * Workers loop in serve: they take tickets under the mutex and run the body outside it.
 */
#include "graph/histogram/bands.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plotforge::core {

namespace {

struct Job {
  // Points at the caller's function, which outlives the job because run waits for all helpers
  // before returning.
  const std::function<void()>* body;
  int running = 0;  // helpers inside body, guarded by the pool mutex
};

class Pool {
 public:
  explicit Pool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Each jthread joins on destruction. stopping_, set under the lock, makes every serve loop
    // return even if tickets are still queued.
    threads_.clear();  // joins
  }

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  void run(unsigned helpers, const std::function<void()>& body) {
    // Shared, so that tickets can be compared by identity and the Job outlives any worker still
    // holding one.
    auto job = std::make_shared<Job>();
    job->body = &body;
    {
      std::lock_guard lock(mutex_);
      for (unsigned i = 0; i < helpers; ++i) tickets_.push_back(job);
    }
    wake_.notify_all();
    // The caller works too, so progress never waits for a free worker.
    body();
    std::unique_lock lock(mutex_);
    // Tickets nobody took are withdrawn; the work they stood for is done.
    std::erase_if(tickets_, [&](const std::shared_ptr<Job>& t) { return t == job; });
    // Only helpers that took a ticket are waited for; running counts them under the mutex.
    done_.wait(lock, [&] { return job->running == 0; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !tickets_.empty(); });
      if (stopping_) return;
      std::shared_ptr<Job> job = std::move(tickets_.front());
      tickets_.pop_front();
      // Incremented before unlocking, so run's withdraw-and-wait step cannot miss this helper.
      ++job->running;
      lock.unlock();
      (*job->body)();
      lock.lock();
      if (--job->running == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> tickets_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

Pool& pool() {
  // On a one-core machine this makes 0 workers, and every job runs on the caller alone.
  static Pool instance(available_threads() - 1);
  return instance;
}

}  // namespace

unsigned available_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_on_threads(unsigned threads, const std::function<void()>& job) {
  if (threads <= 1) {
    job();
    return;
  }
  Pool& p = pool();
  // Asks for no more helpers than there are workers. For example, 8 threads on a 4-core machine
  // queue 3 tickets.
  p.run(std::min(threads - 1, p.workers()), job);
}

}  // namespace plotforge::core
