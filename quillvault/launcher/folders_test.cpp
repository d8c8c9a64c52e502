/*
 * Each test gets a fresh mkdtemp folder under /tmp, opened with open_folder into top_fd_, so the
 * helpers can be called relative to it. TearDown closes that descriptor and removes the whole
 * tree. The cases cover making missing parents, keeping or replacing what stands at a name, the
 * text of failure messages, and listing and removing .part entries.
 */
#include "folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillvault::launcher {
namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place and makes the folder, so the folder already exists when
    // it is opened without make_missing.
    char pattern[] = "/tmp/quillvault-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    const Expected<int> fd = open_folder(top_.string(), false);
    ASSERT_TRUE(fd.has_value());
    top_fd_ = fd.value();
  }
  void TearDown() override {
    close(top_fd_);
    fs::remove_all(top_);
  }

  // The folder `name` is open as a real folder: same inode as its path now.
  void expect_real_folder(const Expected<int>& fd, const std::string& name) {
    ASSERT_TRUE(fd.has_value()) << fd.error().message();
    struct stat held {};
    struct stat named {};
    // fstat reads the folder the descriptor holds, while lstat reads whatever the name points at
    // without following a link. Equal inodes rule out the descriptor being a link's target.
    fstat(fd.value(), &held);
    ASSERT_EQ(lstat((top_ / name).c_str(), &named), 0);
    EXPECT_TRUE(S_ISDIR(named.st_mode));
    EXPECT_EQ(held.st_ino, named.st_ino);
    // Closing here keeps each call from leaking a descriptor.
    close(fd.value());
  }

  fs::path top_;
  int top_fd_ = -1;
};

TEST_F(FoldersTest, MissingParentsAreMade) {
  // None of a, b and c exist yet, so all three levels are made in one call.
  const Expected<int> made = open_folder((top_ / "a" / "b" / "c").string(), true);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  close(made.value());
  EXPECT_TRUE(fs::is_directory(top_ / "a" / "b" / "c"));
  // With every level present, mkdir gives EEXIST at each step and the open still succeeds.
  const Expected<int> again = open_folder((top_ / "a" / "b" / "c").string(), true);
  ASSERT_TRUE(again.has_value());
  close(again.value());
}

TEST_F(FoldersTest, ARealFolderIsOpenedMadeOrPutInPlaceOfALink) {
  fs::create_directory(top_ / "existing");
  std::ofstream(top_ / "existing" / "mine.ttf") << "mine";
  // An existing folder is opened as it stands, with its file kept.
  expect_real_folder(open_real_folder(top_fd_, "existing", "x"), "existing");
  EXPECT_TRUE(fs::exists(top_ / "existing" / "mine.ttf"));

  expect_real_folder(open_real_folder(top_fd_, "missing", "x"), "missing");

  fs::create_directory(top_ / "target");
  std::ofstream(top_ / "target" / "keep.txt") << "keep";
  fs::create_directory_symlink(top_ / "target", top_ / "linked");
  // The link is unlinked and an empty folder made in its place, while the folder it pointed at
  // keeps keep.txt.
  expect_real_folder(open_real_folder(top_fd_, "linked", "x"), "linked");
  EXPECT_TRUE(fs::is_empty(top_ / "linked"));
  EXPECT_TRUE(fs::exists(top_ / "target" / "keep.txt"));

  // A link whose target does not exist is replaced in the same way.
  fs::create_symlink(top_ / "nowhere", top_ / "dangling");
  expect_real_folder(open_real_folder(top_fd_, "dangling", "x"), "dangling");
}

TEST_F(FoldersTest, FailuresNameTheFolder) {
  std::ofstream(top_ / "file") << "not a folder";
  // The regular file makes openat fail with ENOTDIR, and lstat then confirms it is not a folder:
  // NotAFolder with the shown name, not the real path.
  const Expected<int> file = open_real_folder(top_fd_, "file", "/shown/file");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, CopyError::NotAFolder);
  EXPECT_EQ(file.error().message(), "/shown/file is not a folder: the fonts cannot be copied into it");

  // Without make_missing the open fails with ENOENT, and the message names the full path.
  const Expected<int> missing = open_folder((top_ / "no" / "such").string(), false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CopyError::FolderFailed);
  EXPECT_EQ(missing.error().message(), "cannot open or create the folder " + (top_ / "no" / "such").string() +
                                           ": No such file or directory (ENOENT)");

  // A parent that is a file: the folder below it names the real reason.
  const Expected<int> below_file = open_folder((top_ / "file" / "a" / "b").string(), true);
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(below_file.error().message(), "cannot open or create the folder " + (top_ / "file" / "a").string() +
                                              ": Not a directory (ENOTDIR)");
}

TEST_F(FoldersTest, PrivateCopiesAreListedAndRemoved) {
  // Two .part names, one a file and one a folder, plus a.ttf, which lacks the suffix and must not
  // be listed.
  std::ofstream(top_ / ".a.ttf.1.part") << "half";
  std::ofstream(top_ / "a.ttf") << "whole";
  fs::create_directory(top_ / ".b.ttf.1.part");
  const Expected<std::vector<FolderEntry>> found = folder_entries(top_fd_, ".part", "x");
  ASSERT_TRUE(found.has_value());
  std::vector<std::pair<std::string, bool>> seen;
  for (const FolderEntry& e : found.value()) seen.emplace_back(e.name, e.is_file);
  // readdir gives no fixed order, so the pairs are sorted before comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{".a.ttf.1.part", true},
                                                             {".b.ttf.1.part", false}}));
  EXPECT_TRUE(remove_entry(top_fd_, ".a.ttf.1.part", "x").has_value());
  // The second removal finds nothing; ENOENT counts as removed.
  EXPECT_TRUE(remove_entry(top_fd_, ".a.ttf.1.part", "x").has_value()) << "already gone";
  EXPECT_FALSE(fs::exists(top_ / ".a.ttf.1.part"));
}

}  // namespace
}  // namespace quillvault::launcher
