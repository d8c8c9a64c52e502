// Copies packed files out of the executable into folders held as
// descriptors: each file's stored bytes read, decompressed and checked in
// one piece, written under a private name and renamed over the font's name,
// the files spread over threads. Nothing here knows the payload's index; the
// prelude turns it into jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "copy_error.hpp"

namespace quillvault::launcher {

// How the packer stored the items (the prelude's compression flag).
enum class Compression { None = 0, Gzip = 1, Brotli = 2 };

struct CopyJob {
  int folder_fd;           // the destination folder (see folders.hpp)
  std::string name;        // the copy's name in that folder
  std::string partial;     // the private name it is written under first
  std::uint64_t position;  // file position of the stored bytes in the source
  std::uint64_t stored_length;
  std::uint64_t size;       // length after decompression
  std::uint32_t checksum;   // CRC-32 of the stored bytes, as the packer wrote it
  std::string item;         // the packed file's path, for messages
  std::string destination;  // the copy's path, for messages
};

// The CRC-32 of zlib (ISO 3309), which the packer writes for every item.
std::uint32_t checksum(const unsigned char* bytes, std::size_t length);

// The Adler-32 of RFC 1950, which code caches carry (zlib's).
std::uint32_t adler32(const unsigned char* bytes, std::size_t length);

// A copy that could not be written anew for lack of space or of the right to
// write, kept because its bytes are already the packed file's.
struct KeptCopy {
  std::string destination;
  int error_number;  // why the rewrite failed (ENOSPC, EROFS, EACCES, ...)
};

// What a copy that succeeded leaves to report.
struct CopyReport {
  std::vector<KeptCopy> kept;
};

// Whether a failed rewrite is one that an identical copy already in place
// makes harmless: the disk is full or read-only, or we may not write there.
bool rewrite_refused(int error_number);

// How many threads a copy uses: the cores this process may run on, at most 16.
unsigned copy_threads();

// Copies every job out of `source_fd` on up to `threads` threads, the calling
// one among them. An existing file of a job's name is replaced; a link of
// that name is replaced, never followed. Every copy gets `modified` as its
// modification time, so that its validators change only with the source.
// When the rewrite is refused (`rewrite_refused`) and a regular file of the
// job's name holds exactly the decoded bytes, that file stays and is listed
// in `report`. Success: nullopt. On the first
// failure no further job starts, the ones under way end, and that failure
// comes back (the copies already in place stay, as a second start would
// overwrite them anyway); no private file is left behind on any failure:
//   ReadFailed, PayloadEndsEarly: the stored bytes cannot be read (path: item)
//   DecodeFailed: they are no stream of `size` bytes (path: item)
//   ChecksumMismatch: they are not the packer's (path: item)
//   CreateFailed, WriteFailed, RenameFailed: with the errno (path: destination)
[[nodiscard]] std::optional<CopyFailure> copy_files(int source_fd, Compression compression,
                                                    const std::vector<CopyJob>& jobs,
                                                    unsigned threads, const timespec& modified,
                                                    CopyReport& report);

}  // namespace quillvault::launcher
