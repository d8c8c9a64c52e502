#include "copy.hpp"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace quillvault::launcher {
namespace {

// Memory for the large buffers of a copy, in huge pages where the system
// offers them: the first touch of every page is a fault, and with 4 KiB
// pages those faults cost more than the decompression writing them.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

void* map_large(std::size_t& length) {
  length = (length + kHugePage - 1) / kHugePage * kHugePage;
  void* bytes = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  madvise(bytes, length, MADV_HUGEPAGE);  // only advice: 4 KiB pages work too
  return bytes;
}

// A buffer that grows and is used again by the next file, uninitialised:
// zero-filling fresh memory costs as much as the copy itself.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (bytes_ != nullptr) munmap(bytes_, capacity_);
  }

  unsigned char* take(std::size_t length) {
    if (length > capacity_ || bytes_ == nullptr) {
      if (bytes_ != nullptr) munmap(bytes_, capacity_);
      bytes_ = nullptr;
      std::size_t capacity = std::max<std::size_t>(length, 1);
      bytes_ = static_cast<unsigned char*>(map_large(capacity));
      capacity_ = capacity;
    }
    return bytes_;
  }

 private:
  unsigned char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
};

std::optional<CopyFailure> read_stored(int source_fd, const CopyJob& job, unsigned char* into) {
  std::uint64_t got = 0;
  while (got < job.stored_length) {
    const ssize_t n = pread(source_fd, into + got, job.stored_length - got,
                            static_cast<off_t>(job.position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyFailure{CopyError::ReadFailed, errno, job.item};
    if (n == 0) return CopyFailure{CopyError::PayloadEndsEarly, 0, job.item};
    got += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Keeps the blocks the Brotli decoder frees (its ring buffer and tables)
// for the next file of the same thread: freed memory goes back to the
// system, and taking it again costs a page fault per page.
class DecoderMemory {
 public:
  DecoderMemory() = default;
  DecoderMemory(const DecoderMemory&) = delete;
  DecoderMemory& operator=(const DecoderMemory&) = delete;
  ~DecoderMemory() {
    for (Block* b : spare_) drop(b);
  }

  static void* allocate(void* self, std::size_t length) {
    return static_cast<DecoderMemory*>(self)->take(length);
  }
  static void release(void* self, void* bytes) {
    if (bytes != nullptr) static_cast<DecoderMemory*>(self)->give(bytes);
  }

 private:
  // The block's length sits in front of the bytes handed out, which keep
  // malloc's alignment. Blocks of a megabyte or more (the ring buffer) are
  // mapped in huge pages.
  struct alignas(std::max_align_t) Block {
    std::size_t length;
    std::size_t mapped;  // the length of the mapping, 0 for malloc's memory
  };
  static constexpr std::size_t kMostSpare = 32;
  static constexpr std::size_t kMapFrom = 1024 * 1024;

  static void drop(Block* block) {
    if (block->mapped != 0) {
      munmap(block, block->mapped);
    } else {
      std::free(block);
    }
  }

  void* take(std::size_t length) {
    std::size_t best = spare_.size();
    for (std::size_t i = 0; i < spare_.size(); ++i) {
      if (spare_[i]->length >= length &&
          (best == spare_.size() || spare_[i]->length < spare_[best]->length)) {
        best = i;
      }
    }
    Block* block = nullptr;
    if (best < spare_.size()) {
      block = spare_[best];
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
    } else if (length >= kMapFrom) {
      std::size_t mapped = sizeof(Block) + length;
      try {
        block = static_cast<Block*>(map_large(mapped));
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      *block = Block{mapped - sizeof(Block), mapped};
    } else {
      block = static_cast<Block*>(std::malloc(sizeof(Block) + length));
      if (block == nullptr) return nullptr;
      *block = Block{length, 0};
    }
    return block + 1;
  }
  void give(void* bytes) {
    Block* block = static_cast<Block*>(bytes) - 1;
    if (spare_.size() < kMostSpare) {
      spare_.push_back(block);
    } else {
      drop(block);
    }
  }

  std::vector<Block*> spare_;
};

// Decompresses the whole stored stream into exactly `size` bytes.
bool decode_brotli(DecoderMemory& memory, const unsigned char* stored, std::size_t stored_length,
                   unsigned char* out, std::size_t size) {
  BrotliDecoderState* state =
      BrotliDecoderCreateInstance(DecoderMemory::allocate, DecoderMemory::release, &memory);
  if (state == nullptr) return false;
  std::size_t in_left = stored_length;
  const std::uint8_t* in = stored;
  std::size_t out_left = size;
  std::uint8_t* next_out = out;
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS && out_left == 0 && in_left == 0;
}

bool decode_gzip(const unsigned char* stored, std::size_t stored_length, unsigned char* out,
                 std::size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char*>(stored);
  stream.avail_in = static_cast<uInt>(stored_length);
  stream.next_out = out;
  // One byte more than expected, so a longer stream shows.
  stream.avail_out = static_cast<uInt>(size + 1);
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return whole;
}

std::optional<CopyFailure> write_all(int fd, const unsigned char* bytes, std::size_t length,
                                     const CopyJob& job) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyFailure{CopyError::WriteFailed, errno, job.destination};
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Puts the new copy in place of an older one (a regular file) by exchanging
// the two names, then removes the old one under the private name. ext4
// writes out at once a file renamed over another (its guard against empty
// files after a crash), so a plain rename makes a start into a complete
// folder wait on the disk. False when there is no older copy to exchange
// with, or the system cannot exchange: the caller renames as usual, and a
// folder or a link there is then replaced or refused as a rename does.
bool exchange_with_old_copy(const CopyJob& job) {
  struct stat st {};
  if (fstatat(job.folder_fd, job.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  if (renameat2(job.folder_fd, job.partial.c_str(), job.folder_fd, job.name.c_str(),
                RENAME_EXCHANGE) != 0) {
    return false;
  }
  // Should this fail, the old copy stays under a private name, which the
  // next start removes as a leftover.
  unlinkat(job.folder_fd, job.partial.c_str(), 0);
  return true;
}

// Whether the regular file of the job's name holds exactly `content`.
bool same_copy_in_place(const CopyJob& job, const unsigned char* content) {
  const int fd =
      openat(job.folder_fd, job.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) == job.size;
  if (same && job.size > 0) {
    void* mapped = mmap(nullptr, job.size, PROT_READ, MAP_PRIVATE, fd, 0);
    same = mapped != MAP_FAILED && std::memcmp(mapped, content, job.size) == 0;
    if (mapped != MAP_FAILED) munmap(mapped, job.size);
  }
  close(fd);
  return same;
}

// Writes `content` under the job's private name and renames it over the
// font's name; removes the private file when any step fails. Creating and
// renaming take the folder's lock in the kernel, where waiting threads spin:
// `names` makes them wait here, asleep, instead.
std::optional<CopyFailure> put_in_place(const CopyJob& job, const unsigned char* content,
                                        const timespec& modified, std::mutex& names) {
  // O_EXCL with O_NOFOLLOW: a link planted under the private name fails the
  // create instead of being followed.
  std::unique_lock<std::mutex> naming(names);
  const int fd = openat(job.folder_fd, job.partial.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const int create_error = errno;
  naming.unlock();
  if (fd < 0) return CopyFailure{CopyError::CreateFailed, create_error, job.destination};
  std::optional<CopyFailure> failure = write_all(fd, content, job.size, job);
  // The copy's time is the source's, whenever it is written.
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (!failure && futimens(fd, times) != 0)
    failure = CopyFailure{CopyError::WriteFailed, errno, job.destination};
  if (close(fd) != 0 && !failure && errno != EINTR) {
    failure = CopyFailure{CopyError::WriteFailed, errno, job.destination};
  }
  // The copy a rename replaces is freed when its last reference goes, which
  // would be inside the rename: holding it (O_PATH opens nothing) lets that
  // happen after the lock, on this thread.
  const int replaced =
      failure ? -1 : openat(job.folder_fd, job.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  naming.lock();
  if (!failure && !exchange_with_old_copy(job) &&
      renameat(job.folder_fd, job.partial.c_str(), job.folder_fd, job.name.c_str()) != 0) {
    failure = CopyFailure{CopyError::RenameFailed, errno, job.destination};
  }
  if (failure) unlinkat(job.folder_fd, job.partial.c_str(), 0);
  naming.unlock();
  if (replaced >= 0) close(replaced);
  return failure;
}

struct Worker {
  Scratch stored;
  Scratch content;
  DecoderMemory decoder_memory;

  // Success, a kept copy (its errno), or the failure.
  std::optional<CopyFailure> copy(int source_fd, Compression compression, const CopyJob& job,
                                  const timespec& modified, std::mutex& names, int& kept_because) {
    unsigned char* in = stored.take(job.stored_length);
    if (auto failure = read_stored(source_fd, job, in)) return failure;
    const unsigned char* out = in;
    bool decoded = true;
    switch (compression) {
      case Compression::None:
        decoded = job.stored_length == job.size;
        break;
      case Compression::Gzip:
        decoded = decode_gzip(in, job.stored_length, content.take(job.size + 1), job.size);
        out = content.take(job.size + 1);
        break;
      case Compression::Brotli:
        decoded =
            decode_brotli(decoder_memory, in, job.stored_length, content.take(job.size), job.size);
        out = content.take(job.size);
        break;
    }
    // Decoded first, so that bytes no decoder takes say so; checked before
    // anything is written, so that bytes a decoder takes but the packer did
    // not write never reach a copy.
    if (!decoded) return CopyFailure{CopyError::DecodeFailed, 0, job.item};
    if (checksum(in, job.stored_length) != job.checksum) {
      return CopyFailure{CopyError::ChecksumMismatch, 0, job.item};
    }
    std::optional<CopyFailure> failure = put_in_place(job, out, modified, names);
    // A full or read-only disk, or a folder we may not write, still serves
    // a copy that is already right; one that is missing or differs is not.
    if (failure && failure->kind != CopyError::ReadFailed &&
        rewrite_refused(failure->error_number) && same_copy_in_place(job, out)) {
      kept_because = failure->error_number;
      return std::nullopt;
    }
    return failure;
  }
};

}  // namespace

std::uint32_t checksum(const unsigned char* bytes, std::size_t length) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, length));
}

std::uint32_t adler32(const unsigned char* bytes, std::size_t length) {
  return static_cast<std::uint32_t>(adler32_z(adler32_z(0, nullptr, 0), bytes, length));
}

bool rewrite_refused(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

unsigned copy_threads() {
  cpu_set_t cpus;
  unsigned count = 0;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    count = static_cast<unsigned>(CPU_COUNT(&cpus));
  if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
  return std::min(count, 16u);
}

std::optional<CopyFailure> copy_files(int source_fd, Compression compression,
                                      const std::vector<CopyJob>& jobs, unsigned threads,
                                      const timespec& modified, CopyReport& report) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex first_mutex;
  std::mutex names;
  std::optional<CopyFailure> first;
  auto run = [&] {
    Worker worker;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= jobs.size()) return;
      std::optional<CopyFailure> failure;
      int kept_because = 0;
      try {
        failure = worker.copy(source_fd, compression, jobs[i], modified, names, kept_because);
      } catch (const std::bad_alloc&) {
        failure = CopyFailure{CopyError::ReadFailed, ENOMEM, jobs[i].item};
      }
      if (kept_because != 0) {
        const std::lock_guard<std::mutex> lock(first_mutex);
        report.kept.push_back(KeptCopy{jobs[i].destination, kept_because});
      }
      if (failure) {
        stop.store(true, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock(first_mutex);
        if (!first) first = std::move(failure);
        return;
      }
    }
  };
  const std::size_t wanted =
      std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(jobs.size(), 1));
  std::vector<std::thread> helpers;
  helpers.reserve(wanted - 1);
  try {
    for (std::size_t i = 1; i < wanted; ++i) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still copy everything.
  }
  run();
  for (std::thread& t : helpers) t.join();
  return first;
}

}  // namespace quillvault::launcher
