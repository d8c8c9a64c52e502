// The template half of render_line.hpp.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace plotforge::server {

namespace line_detail {

template <class Handler>
struct WaiterFor final : Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void resume(TurnResult outcome) noexcept override {
    try {
      auto home = boost::asio::get_associated_executor(handler);
      boost::asio::post(home, [h = std::move(handler), o = std::move(outcome)]() mutable {
        std::move(h)(std::move(o));
      });
    } catch (...) {
      // Nothing can resume the waiter: the outcome (a granted turn included)
      // is destroyed here, so the line moves on without it.
    }
  }
  Handler handler;
};

}  // namespace line_detail

template <class CompletionToken>
auto RenderLine::take_turn(std::uint64_t connection, RenderCost cost, AbandonFlag abandoned,
                           CompletionToken&& token) {
  return boost::asio::async_initiate<CompletionToken, void(TurnResult)>(
      [line = line_, connection, cost, abandoned = std::move(abandoned)](auto handler) mutable {
        auto waiter =
            std::make_unique<line_detail::WaiterFor<decltype(handler)>>(std::move(handler));
        waiter->connection = connection;
        waiter->units = line_detail::cost_units(cost);
        waiter->abandoned = std::move(abandoned);
        line_detail::enqueue(line, std::move(waiter));
      },
      token);
}

}  // namespace plotforge::server
