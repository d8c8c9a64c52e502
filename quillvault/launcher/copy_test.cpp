/*
 * Exercises copy_files end to end on real files under a fresh /tmp folder. Each test appends
 * stored items to an in-memory payload, writes that payload to a file, copies into a folder held
 * as a descriptor, and then inspects the folder. The cases cover many Brotli items over threads,
 * replacing old files and links, uncompressed items, damaged or misplaced items, a folder standing
 * in the rename's way, a write cut short by a file size limit, and a folder path swapped for a
 * link. Two more tests pin checksum and adler32 to known values.
 */
#include "copy.hpp"

#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folders.hpp"

namespace quillvault::launcher {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes content_of(std::size_t length, unsigned seed) {
  Bytes out(length);
  // Values stay within 0..60 and step by 7, so the content compresses well yet differs by seed:
  // seed 3 gives 3, 10, 17, ...
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>((i * 7 + seed) % 61);
  return out;
}

Bytes brotli(const Bytes& in) {
  // `length` is the buffer's size on input and the compressed size on output; the resize then
  // trims the buffer to it.
  std::size_t length = BrotliEncoderMaxCompressedSize(in.size()) + 16;
  Bytes out(length);
  EXPECT_TRUE(
      BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &length, out.data()));
  out.resize(length);
  return out;
}

// "f<i>.ttf" (appended: GCC 12 warns falsely on "f" + std::to_string(i)).
std::string font_name(unsigned i) {
  std::string name = "f";
  name.append(std::to_string(i)).append(".ttf");
  return name;
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // Names are sorted so that the tests can compare them with a vector whatever the directory
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

// A payload file of stored items and a folder to copy them into.
class CopyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so `pattern` then holds the folder's real name.
    char pattern[] = "/tmp/quillvault-copy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    fs::create_directory(top_ / "fonts");
    // This read-only directory descriptor is the folder_fd of every job.
    folder_fd_ = open((top_ / "fonts").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder_fd_, 0);
  }
  void TearDown() override {
    if (source_fd_ >= 0) close(source_fd_);
    close(folder_fd_);
    fs::remove_all(top_);
  }

  // Appends `stored` to the payload; returns a job copying it as `name`.
  CopyJob add(const std::string& name, const Bytes& stored, std::size_t size) {
    // (Appended, as in font_name.)
    std::string partial = ".";
    partial.append(name).append(".part");
    std::string item = "/packed/";
    item.append(name);
    // `position` is the payload's size before appending, so each item starts right after the
    // previous one: the first at 0, and the second at the first's stored length.
    CopyJob job{folder_fd_,
                name,
                partial,
                payload_.size(),
                stored.size(),
                size,
                checksum(stored.data(), stored.size()),
                item,
                (top_ / "fonts" / name).string()};
    payload_.insert(payload_.end(), stored.begin(), stored.end());
    return job;
  }

  std::optional<CopyFailure> run(Compression compression, const std::vector<CopyJob>& jobs,
                                 unsigned threads = 4) {
    const fs::path file = top_ / "payload";
    // The whole payload is rewritten on every run, so every item added so far is in the file, and
    // the source descriptor is reopened on it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload_.data()),
               static_cast<std::streamsize>(payload_.size()));
    if (source_fd_ >= 0) close(source_fd_);
    source_fd_ = open(file.c_str(), O_RDONLY);
    CopyReport report;
    return copy_files(source_fd_, compression, jobs, threads, modified_, report);
  }

  // A fixed time with nonzero nanoseconds, so the tests can check that nanoseconds survive the
  // copy.
  timespec modified_{1700000000, 123456789};

  fs::path top_;
  int folder_fd_ = -1;
  int source_fd_ = -1;
  Bytes payload_;
};

TEST_F(CopyFilesTest, CopiesEveryFileOverThreadsAndReplacesOldCopies) {
  std::vector<CopyJob> jobs;
  std::vector<Bytes> contents;
  for (unsigned i = 0; i < 40; ++i) {
    // Sizes run from 1000 to 1000 + 39 × 3001 = 118039 bytes, so the items vary widely across the
    // threads.
    contents.push_back(content_of(1000 + i * 3001, i));
    jobs.push_back(add(font_name(i), brotli(contents.back()), contents.back().size()));
  }
  const Bytes empty;
  jobs.push_back(add("empty.ttf", brotli(empty), 0));
  std::ofstream(top_ / "fonts" / "f3.ttf") << "an older copy";
  // f4.ttf starts as a link to `victim`; the copy must replace the link, not write through it.
  fs::create_symlink(top_ / "victim", top_ / "fonts" / "f4.ttf");
  std::ofstream(top_ / "victim") << "keep";

  ASSERT_EQ(run(Compression::Brotli, jobs), std::nullopt);
  for (unsigned i = 0; i < 40; ++i) {
    const fs::path copy = top_ / "fonts" / font_name(i);
    EXPECT_EQ(file_text(copy), std::string(contents[i].begin(), contents[i].end())) << i;
    EXPECT_FALSE(fs::is_symlink(copy)) << i;
  }
  EXPECT_EQ(fs::file_size(top_ / "fonts" / "empty.ttf"), 0u);
  EXPECT_EQ(file_text(top_ / "victim"), "keep");
  for (const std::string& name : names_in(top_ / "fonts")) {
    // A private file left behind would end in ".part", so every remaining name must end in ".ttf".
    EXPECT_TRUE(name.ends_with(".ttf")) << "left behind: " << name;
  }
  // 41 is the forty fonts plus empty.ttf.
  EXPECT_EQ(names_in(top_ / "fonts").size(), 41u);
  EXPECT_EQ(fs::status(top_ / "fonts" / "f0.ttf").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  // Every copy, the replaced ones too, has the source's modification time.
  for (const char* name : {"f0.ttf", "f3.ttf", "empty.ttf"}) {
    struct stat st {};
    ASSERT_EQ(stat((top_ / "fonts" / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, modified_.tv_sec) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, modified_.tv_nsec) << name;
  }
}

TEST_F(CopyFilesTest, StoredUncompressedTheBytesAreTheContent) {
  const Bytes content = content_of(5000, 9);
  ASSERT_EQ(run(Compression::None, {add("a.ttf", content, content.size())}), std::nullopt);
  EXPECT_EQ(file_text(top_ / "fonts" / "a.ttf"), std::string(content.begin(), content.end()));
}

TEST_F(CopyFilesTest, DamagedItemsFailNamingTheItemAndLeaveNoFile) {
  const Bytes content = content_of(20000, 3);
  const Bytes good = brotli(content);
  struct Case {
    const char* name;
    Compression compression;
    Bytes stored;
    std::size_t size;
    int checksum_change;
    std::uint64_t position_change;
    CopyError want;
  };
  const Case cases[] = {
      {"bytes no decoder takes", Compression::Brotli, Bytes(good.size(), 0xff), content.size(), 0,
       0, CopyError::DecodeFailed},
      {"a stream shorter than the stored size", Compression::Brotli, good, content.size() + 1, 0, 0,
       CopyError::DecodeFailed},
      {"a stream longer than the stored size", Compression::Brotli, good, content.size() - 1, 0, 0,
       CopyError::DecodeFailed},
      {"bytes the packer did not write", Compression::Brotli, good, content.size(), 1, 0,
       CopyError::ChecksumMismatch},
      {"uncompressed bytes the packer did not write", Compression::None, content, content.size(), 1,
       0, CopyError::ChecksumMismatch},
      {"an item past the end of the file", Compression::Brotli, good, content.size(), 0, 100,
       CopyError::PayloadEndsEarly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the payload puts each case's item at position 0 again.
    payload_.clear();
    CopyJob job = add("a.ttf", c.stored, c.size);
    // Only the recorded checksum changes; the stored bytes stay intact, so the mismatch is the
    // only fault.
    job.checksum += static_cast<std::uint32_t>(c.checksum_change);
    job.position += c.position_change;
    const std::optional<CopyFailure> failure = run(c.compression, {job});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, c.want);
    EXPECT_EQ(failure->path, "/packed/a.ttf");
    EXPECT_NE(failure->message().find("/packed/a.ttf"), std::string::npos) << failure->message();
    // After each case, neither a copy nor a private file may remain.
    EXPECT_EQ(names_in(top_ / "fonts"), std::vector<std::string>{});
  }
}

TEST_F(CopyFilesTest, AFolderInTheWayFailsTheRenameAndLeavesNoPrivateFile) {
  const Bytes content = content_of(3000, 1);
  // A folder of the copy's name makes renaming a file onto it fail with EISDIR.
  fs::create_directory(top_ / "fonts" / "a.ttf");
  const std::optional<CopyFailure> failure =
      run(Compression::Brotli, {add("a.ttf", brotli(content), content.size())});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, CopyError::RenameFailed);
  EXPECT_STREQ(failure->code(), "EISDIR");
  EXPECT_EQ(names_in(top_ / "fonts"), std::vector<std::string>{"a.ttf"});
}

// A write that the system refuses (as a full disk would) names the copy and
// leaves nothing half written.
TEST_F(CopyFilesTest, ARefusedWriteNamesTheCopy) {
  const Bytes content = content_of(300000, 2);
  std::vector<CopyJob> jobs = {add("small.ttf", brotli(content_of(100, 1)), 100),
                               add("big.ttf", brotli(content), content.size())};
  // It also opens source_fd_, which the direct copy_files call below uses.
  run(Compression::Brotli, {});  // writes the payload file before the limit
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of ending
  // the process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // With 64 KiB on one thread, the 100-byte copy fits, while the 300000-byte copy cannot be
  // written.
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  CopyReport report;
  const std::optional<CopyFailure> failure =
      copy_files(source_fd_, Compression::Brotli, jobs, 1, modified_, report);
  // The limit and the handler are restored before any assertion, so a failing ASSERT cannot leave
  // them in force.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, CopyError::WriteFailed);
  EXPECT_EQ(failure->path, (top_ / "fonts" / "big.ttf").string());
  EXPECT_EQ(failure->message(), "cannot write the copy " + (top_ / "fonts" / "big.ttf").string() +
                                    ": File too large (EFBIG)");
  EXPECT_EQ(names_in(top_ / "fonts"), std::vector<std::string>{"small.ttf"});
}

// Held as a descriptor, the folder keeps receiving the copies after its path
// is given to a link: nothing reaches the link's target.
TEST_F(CopyFilesTest, AFolderSwappedForALinkIsNotFollowed) {
  const Bytes content = content_of(4000, 5);
  // The job holds folder_fd_, opened on the real folder, which the rename below moves to
  // fonts.real along with its contents.
  const CopyJob job = add("a.ttf", brotli(content), content.size());
  fs::create_directory(top_ / "elsewhere");
  fs::rename(top_ / "fonts", top_ / "fonts.real");
  fs::create_directory_symlink(top_ / "elsewhere", top_ / "fonts");
  ASSERT_EQ(run(Compression::Brotli, {job}), std::nullopt);
  EXPECT_EQ(names_in(top_ / "elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(names_in(top_ / "fonts.real"), std::vector<std::string>{"a.ttf"});
}

TEST(ChecksumTest, IsTheCrc32OfZlib) {
  const std::string check = "123456789";
  // 0xCBF43926 is the CRC-32 check value of "123456789"; empty input gives 0.
  EXPECT_EQ(checksum(reinterpret_cast<const unsigned char*>(check.data()), check.size()),
            0xCBF43926u);
  EXPECT_EQ(checksum(nullptr, 0), 0u);
}

TEST(ChecksumTest, Adler32IsTheOneOfRfc1950) {
  const std::string text = "Wikipedia";
  // Empty input gives 1, because Adler-32's first sum starts at 1 and its second at 0.
  EXPECT_EQ(adler32(reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0x11E60398u);
  EXPECT_EQ(adler32(nullptr, 0), 1u);
}

}  // namespace
}  // namespace quillvault::launcher
