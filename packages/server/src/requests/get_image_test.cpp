#include "requests/get_image.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <core/part_keys.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "render/render_workers.hpp"
#include "requests/handler_testing.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"
#include "state/store_testing.hpp"

namespace plotforge::server {
namespace {

namespace fs = std::filesystem;

class GetImage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("get_image_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    state_ = State::create(100);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // Stores the record and returns its identifier.
  std::string store(core::ImageRecord record) {
    const std::string id = object_id::encode_key(core::content_key(record));
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto s = co_await state_->lock();
          (void)testing::insert_image(*s, std::move(record));
        },
        boost::asio::use_future);
    io.run();
    return id;
  }

  HandlerResult get(std::string id, SharedWorkLedger work = nullptr, RequestContext context = {}) {
    return testing::run_to_end(get_image(state_, workers_, core::GetImageRequest{std::move(id)},
                                         std::move(work), std::move(context)));
  }

  // The file is opened and read on this thread; the test's own, joined when
  // the test ends, so that its last hand-back to the test's loop is over
  // before that loop goes at the end of the run.
  std::shared_ptr<RenderWorkers> workers_ = std::make_shared<RenderWorkers>(1);

  fs::path dir_;
  SharedState state_;
};

TEST_F(GetImage, ServesTheBytes) {
  const std::string bytes("\x89PNG\r\n\x1a\n\0binary", 14);
  const std::string path = write("plot.png", bytes);
  auto reply = get(store({"a", path, "png"}));
  ASSERT_TRUE(reply) << to_string(reply.error());
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->body, bytes);
  ASSERT_EQ(reply->headers.size(), 2u);
  EXPECT_EQ(reply->headers[0],
            (std::pair<std::string, std::string>{"cache-control", "max-age=604800, immutable"}));
  EXPECT_EQ(reply->headers[1], (std::pair<std::string, std::string>{"content-type", "image/png"}));

  auto jpg = get(store({"b", write("b.jpg", "j"), "jpg"}));
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->header("content-type"), "image/jpg");
}

TEST_F(GetImage, Refusals) {
  const std::string png = write("x.png", "p");
  const std::string fifo = (dir_ / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string invalid =
      "Request Error: Invalid Image Format, can only request png, jpg, tiff, and webp images";
  const struct {
    core::ImageRecord record;
    const char* prefix;
    unsigned status;
  } cases[] = {
      {{"a", write("x.PNG", "p"), "PNG"}, invalid.c_str(), 400},
      {{"a", write("x.jpeg", "p"), "jpeg"}, invalid.c_str(), 400},
      {{"a", write("x.gif", "p"), "gif"}, invalid.c_str(), 400},
      {{"a", (dir_ / "missing.png").string(), "png"}, "IO Error: ", 500},
      {{"a", dir_.string() + "/sub.png", "png"}, "IO Error: ", 500},
      {{"a", fifo, "png"}, "IO Error: ", 500},  // must not hang waiting for a writer
      {{"a", "/dev/zero.png", "png"}, "IO Error: ", 500},
      {{"a", png + std::string("\0.png", 5), "png"}, "IO Error: ", 500},  // NUL cuts nothing short
  };
  fs::create_directories(dir_ / "sub.png");
  for (const auto& c : cases) {
    auto reply = get(store(c.record));
    ASSERT_FALSE(reply) << c.record.path;
    EXPECT_EQ(to_string(reply.error()).rfind(c.prefix, 0), 0u) << to_string(reply.error());
    EXPECT_EQ(status_of(reply.error()), c.status) << c.record.path;
  }
  // Device files are refused as not regular, not read.
  auto device = read_image({"a", "/dev/zero", "png"});
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, ServerErrorKind::Io);
}

// The file's whole size is charged before it is read and stays charged while
// the reply holds it; a file larger than the whole budget is refused unread.
TEST_F(GetImage, ChargesTheFileToTheWorkBudget) {
  auto work = WorkLedger::create(4096, std::chrono::milliseconds(50));
  const std::string small(3000, 's');
  const std::string fits = store({"a", write("fits.png", small), "png"});
  const std::string large = store({"b", write("large.png", std::string(5000, 'l')), "png"});

  auto refused = get(large, work);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServerErrorKind::WorkBudget);
  EXPECT_EQ(status_of(refused.error()), 413u);
  EXPECT_EQ(work->in_use(), 0u);

  {
    auto reply = get(fits, work);
    ASSERT_TRUE(reply) << to_string(reply.error());
    EXPECT_EQ(reply->body, small);
    EXPECT_EQ(work->in_use(), small.size());
    // A second read finds no room while the first reply is held.
    auto busy = get(fits, work);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind, ServerErrorKind::WorkBusy) << to_string(busy.error());
    // A client that has left takes no place in the line, and its file is
    // not read.
    auto left = std::make_shared<std::atomic<bool>>(true);
    auto gone = get(fits, work, RequestContext(left, 7));
    ASSERT_FALSE(gone);
    EXPECT_NE(to_string(gone.error()).find("abandoned"), std::string::npos)
        << to_string(gone.error());
  }
  EXPECT_EQ(work->in_use(), 0u);
}

TEST_F(GetImage, UnknownAndMalformedIdentifiers) {
  auto missing = get(object_id::encode_key(12345));
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()), "Cache Error: image Not found in Cache");
  auto malformed = get("not base64!");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, ServerErrorKind::Base64);
}

}  // namespace
}  // namespace plotforge::server
