#include "requests/release_memory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace plotforge::server {
namespace {

// Resident pages of this process.
long resident_pages() {
  long size = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident;
}

// A chart's element tree is many small blocks; one block still in use above
// them keeps the allocator from giving their pages back by itself.
TEST(ReleaseMemory, LargeReplyHandsFreedPagesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocator keeps freed memory";
#endif
  constexpr std::size_t kBlocks = 400000;
  constexpr std::size_t kBlockBytes = 200;  // 80 MB in all
  auto blocks = std::make_unique<std::vector<std::unique_ptr<char[]>>>();
  blocks->reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks->push_back(std::make_unique<char[]>(kBlockBytes));
    blocks->back()[0] = 1;
  }
  auto pin = std::make_unique<char[]>(64);
  pin[0] = 1;
  const long peak = resident_pages();
  blocks.reset();
  const long freed = resident_pages();
  release_memory_after_reply(kLargeReplyBytes - 1);
  EXPECT_GT(resident_pages(), freed - (10 << 20) / sysconf(_SC_PAGESIZE))
      << "a small reply trims nothing";
  release_memory_after_reply(kLargeReplyBytes);
  const long trimmed = resident_pages();
  const long block_pages = static_cast<long>(kBlocks * kBlockBytes / sysconf(_SC_PAGESIZE));
  EXPECT_LT(trimmed, peak - block_pages / 2) << "peak " << peak << ", freed " << freed;
}

}  // namespace
}  // namespace plotforge::server
