/*
 * Tests store_images by building requests of mixed entries. It checks the exact reply body against
 * identifiers recomputed from the name, path and format of each record. It checks that the
 * answered records can be found in the store, and that a request with no usable entry answers
 * empty objects.
 */
#include "requests/store_images.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <core/part_keys.hpp>

#include "requests/handler_testing.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {
namespace {

// A JSON string value holding `s`.
core::JsonValue text(std::string s) { return {core::JsonValue::Kind::String, std::move(s)}; }

HandlerResult run(SharedState state, core::StoreImagesRequest request) {
  return testing::run_to_end(store_images(Config{}, state, std::move(request)));
}

// Recomputes the identifier that the handler should answer from the record's three fields.
std::string id_of(std::string name, std::string path, std::string format) {
  return object_id::encode_key(
      core::content_key(core::ImageRecord{std::move(name), std::move(path), std::move(format)}));
}

TEST(StoreImages, AnswersIdsAndHrefsByName) {
  auto state = State::create(100);
  core::StoreImagesRequest request;
  request.uris["b"] = text("/x/b.png");
  request.uris["a"] = text("/x/a.svg");
  // A number value and a path without an extension are both left out of the reply.
  request.uris["c"] = core::JsonValue{core::JsonValue::Kind::Number, "7"};
  request.uris["d"] = text("/x/noext");
  auto reply = run(state, std::move(request));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  const std::string a = id_of("a", "/x/a.svg", "svg");
  const std::string b = id_of("b", "/x/b.png", "png");
  // "a" comes before "b" in both maps, even though "b" was set first.
  EXPECT_EQ(reply->body, "{\"ids\":{\"a\":\"" + a + "\",\"b\":\"" + b +
                             "\"},\"hrefs\":{\"a\":\"https://127.0.0.1:3001/images?id=" + a +
                             "\",\"b\":\"https://127.0.0.1:3001/images?id=" + b + "\"}}");
  // The same path and format under another name give another identifier.
  EXPECT_NE(a, id_of("b", "/x/a.svg", "svg"));  // the name is part of the identifier

  boost::asio::io_context io;
  auto stored = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<bool> {
        auto store = co_await state->lock();
        co_return store->get_image(*object_id::parse(a)).has_value() &&
            store->get_image(*object_id::parse(b)).has_value();
      },
      boost::asio::use_future);
  io.run();
  EXPECT_TRUE(stored.get());
}

TEST(StoreImages, NoUsableEntryGivesEmptyObjects) {
  core::StoreImagesRequest request;
  request.uris["a"] = text("/x/noext");
  request.uris["b"] = core::JsonValue{core::JsonValue::Kind::Number, "7"};
  // With nothing usable the handler still succeeds and answers empty ids and hrefs objects.
  auto reply = run(State::create(100), std::move(request));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "{\"ids\":{},\"hrefs\":{}}");
}

}  // namespace
}  // namespace plotforge::server
