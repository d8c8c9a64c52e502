// GET images through the real binary: the file's size is charged to the work
// budget before it is read, and what is not a regular file is refused at once.
#include "support/client.hpp"
#include "support/service.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

namespace plotforge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Finds the href for one named image in a PUT /images reply, searching from the "hrefs" object
// onward. The name goes into the pattern unescaped, so it must hold no regex metacharacters. If
// nothing matches, the result is an empty string.
std::string image_href(const std::string& body, const std::string& name) {
  const std::regex pattern("\"hrefs\":\\{.*\"" + name + "\":\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(body, m, pattern) ? m[1].str() : "";
}

TEST(ImageReads, AreChargedToTheWorkBudgetAndOnlyRegularFilesAreRead) {
  // The process id in the name keeps concurrent runs of this test out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("image_reads_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 6 << 20 is 6291456 bytes, more than the 4 MiB budget set below. The 3 MiB file (3145728 bytes)
  // fits within it.
  const std::string large(6 << 20, 'L');
  const std::string fits(3 << 20, 'f');
  std::ofstream(dir / "large.png", std::ios::binary) << large;
  std::ofstream(dir / "fits.png", std::ios::binary) << fits;
  // A FIFO named like a PNG. Opening it for reading would wait for a writer, so the service has to
  // refuse it from its file type rather than by reading it.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

  Service s(
      Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"}, {"PLOTFORGE_WORK_BYTES", std::to_string(4 << 20)}});
  ASSERT_TRUE(s.listening());
  const std::string body = R"({"uris":{"large":")" + (dir / "large.png").string() +
                           R"(","fits":")" + (dir / "fits.png").string() + R"(","pipe":")" +
                           (dir / "pipe.png").string() + R"("}})";
  const Answer stored =
      fetch(Call{"PUT", s.url("/images"), {"Content-Type: application/json"}, body});
  ASSERT_EQ(stored.status, 200) << stored.body;

  // The images are stored once and then served under both protocols from the same ids.
  for (Protocol protocol : {Protocol::Http1, Protocol::Http2}) {
    const Answer refused = fetch(Call{"GET", image_href(stored.body, "large"), {}, {}, protocol});
    EXPECT_EQ(refused.status, 413) << refused.body;
    const Answer served = fetch(Call{"GET", image_href(stored.body, "fits"), {}, {}, protocol});
    EXPECT_EQ(served.status, 200);
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, makes a failure print only the body
    // size, not 3 MiB of body.
    EXPECT_TRUE(served.body == fits) << served.body.size();
    const auto start = std::chrono::steady_clock::now();
    const Answer pipe = fetch(Call{"GET", image_href(stored.body, "pipe"), {}, {}, protocol});
    EXPECT_EQ(pipe.status, 500) << pipe.body;
    // The time limit catches a read that waits on the pipe instead of failing at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // All three refusals must leave the service running.
  EXPECT_TRUE(s.alive());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plotforge::testing
