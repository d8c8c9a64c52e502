// PNG encoding in strips of rows: each strip's rows get their adaptive filter
// and are deflated on their own (zlib level 1 with run-length matches, the
// strategy zlib offers for filtered image data: it finds the long runs a graph
// image is made of at nearly the cost of Huffman coding alone), and the
// strips' deflate streams, each ended with a sync flush, are joined into the
// one zlib stream of the IDAT data. Strips go to whichever thread claims them
// first, the caller included, so a helper that starts late never holds the
// image up. Each thread keeps its deflate state and buffers for the next
// image: a fresh deflate state costs as much as a strip.
//
// Failure safety: a strip that fails (deflate, or anything it throws, an
// allocation above all) is caught where it ran and recorded; every claimed
// strip is counted as done whatever became of it, so the caller always waits
// for every helper that is still reading the pixels before it returns, and
// the failure reaches it as a PngError, never as an exception thrown out of a
// pool task or out of encode_png while helpers still read the caller's pixels.
#include "graphics/png.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "png_fault.hpp"

namespace plotforge::graphics {
namespace {

std::function<void(std::size_t)>& strip_hook() {
  static std::function<void(std::size_t)> hook;
  return hook;
}

constexpr std::size_t kBytesPerPixel = 4;
// Pixel bytes per strip: large enough that a strip's flush marker and chunk
// header are noise, small enough that a 1284 x 1284 image makes two dozen.
constexpr std::size_t kStripBytes = std::size_t{1} << 18;
// Helpers asked for per image, beside the caller.
constexpr std::size_t kMaxHelpers = 7;

// Writes filter byte and filtered row into `out`: of None, Sub, Up, Average
// and Paeth the one whose bytes, read as signed, have the smallest absolute
// sum (the heuristic of libpng's adaptive filtering).
void filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                std::uint8_t* out, std::uint8_t* scratch) {
  // A row equal to the one above (most rows of a graph image) filters to
  // zeros with Up, which no other filter beats unless the row is all zero,
  // when None ties and wins as the first: the heuristic's answer without
  // computing the five candidates.
  if (prior != nullptr && std::memcmp(row, prior, n) == 0) {
    bool zero = row[0] == 0 && std::memcmp(row, row + 1, n - 1) == 0;
    out[0] = zero ? 0 : 2;
    std::memset(out + 1, 0, n);  // the raw zeros, or Up's residuals
    return;
  }
  // Each candidate in its own loop over plain bytes, which the compiler
  // vectorises; then the sums of |byte as signed|, min(v, -v) in 8 bits.
  constexpr std::size_t bpp = kBytesPerPixel;
  std::uint8_t* sub = scratch;
  std::uint8_t* up = scratch + n;
  std::uint8_t* avg = scratch + 2 * n;
  std::uint8_t* pae = scratch + 3 * n;
  const std::size_t head = std::min(bpp, n);
  for (std::size_t i = 0; i < head; ++i) {
    const std::uint8_t b = prior ? prior[i] : 0;
    sub[i] = row[i];
    up[i] = static_cast<std::uint8_t>(row[i] - b);
    avg[i] = static_cast<std::uint8_t>(row[i] - (b >> 1));
    pae[i] = static_cast<std::uint8_t>(row[i] - b);  // Paeth of (0, b, 0) is b
  }
  for (std::size_t i = bpp; i < n; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
  if (prior) {
    for (std::size_t i = bpp; i < n; ++i) up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = bpp; i < n; ++i) {
      avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
    }
    for (std::size_t i = bpp; i < n; ++i) {
      const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      pae[i] = static_cast<std::uint8_t>(row[i] - predictor);
    }
  } else if (n > bpp) {
    // Without a row above, Up is None and Paeth is Sub; Average halves the left byte.
    std::memcpy(up + bpp, row + bpp, n - bpp);
    for (std::size_t i = bpp; i < n; ++i)
      avg[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] >> 1));
    std::memcpy(pae + bpp, sub + bpp, n - bpp);
  }
  auto sum = [n](const std::uint8_t* v) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t neg = static_cast<std::uint8_t>(-v[i]);
      total += v[i] < neg ? v[i] : neg;
    }
    return total;
  };
  const std::uint8_t* candidates[5] = {row, sub, up, avg, pae};
  int best = 0;
  std::uint32_t best_sum = sum(row);
  for (int k = 1; k < 5; ++k) {
    const std::uint32_t s = sum(candidates[k]);
    if (s < best_sum) {
      best = k;
      best_sum = s;
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, candidates[best], n);
}

// The CRC of a chunk: over its type and its data. zlib answers 0 for a null
// buffer instead of carrying the CRC on, so an empty chunk (IEND) is covered
// by its type alone.
uLong chunk_crc(const char* type, const std::uint8_t* data, std::size_t size) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size != 0) crc = crc32_z(crc, data, size);
  return crc;
}

// What one thread needs for its strips, kept from image to image.
struct StripCoder {
  z_stream z{};
  bool ready = false;
  std::vector<std::uint8_t> filtered, scratch, out;

  StripCoder() { ready = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK; }
  ~StripCoder() {
    if (ready) deflateEnd(&z);
  }
  StripCoder(const StripCoder&) = delete;
  StripCoder& operator=(const StripCoder&) = delete;
};

struct Strip {
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  uLong crc = 0;  // of the strip's IDAT chunk: its type and data
  std::size_t filtered_bytes = 0;
};

// One image being encoded. Helpers hold it by reference count: one that
// starts after every strip is claimed finds nothing to do and never touches
// the pixels, which may be gone by then.
struct Job {
  std::span<const std::uint8_t> rgba;
  std::size_t stride = 0, line = 0, height = 0, rows_per_strip = 0;
  std::vector<Strip> strips;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t done = 0;

  // Never throws: it runs as a pool task, and on the caller's thread
  // between handing out helpers and waiting for them.
  void work() noexcept {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= strips.size()) return;
      // After a failure the image is lost: the rest is only counted.
      if (!failed.load(std::memory_order_relaxed)) run_strip(i);
      std::lock_guard lock(mutex);
      if (++done == strips.size()) all_done.notify_all();
    }
  }

  void wait() {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [this] { return done == strips.size(); });
  }

  // The first failure, once every strip is done.
  [[nodiscard]] std::optional<std::string> failure() {
    std::lock_guard lock(mutex);
    return failed.load() ? std::optional(failure_) : std::nullopt;
  }

 private:
  std::atomic<bool> failed{false};
  std::string failure_;  // under mutex

  void fail(const char* why) noexcept {
    std::lock_guard lock(mutex);
    if (failed.load()) return;
    try {
      failure_ = why;
    } catch (...) {
      // The text is a nicety; failed is what counts.
    }
    failed.store(true);
  }

  void run_strip(std::size_t i) noexcept {
    try {
      if (const auto& hook = strip_hook()) hook(i);
      if (!encode_strip(i)) fail("deflate failed");
    } catch (const std::bad_alloc&) {
      fail("out of memory");
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("strip encoding failed");
    }
  }

  // False when deflate fails.
  bool encode_strip(std::size_t i) {
    thread_local StripCoder coder;
    Strip& strip = strips[i];
    if (!coder.ready) return false;
    const std::size_t first = i * rows_per_strip;
    const std::size_t rows = std::min(rows_per_strip, height - first);
    const std::size_t bytes = rows * line;
    coder.filtered.resize(std::max(coder.filtered.size(), bytes));
    coder.scratch.resize(std::max(coder.scratch.size(), stride * 4));
    for (std::size_t r = first; r < first + rows; ++r) {
      filter_row(rgba.data() + r * stride, r > 0 ? rgba.data() + (r - 1) * stride : nullptr, stride,
                 coder.filtered.data() + (r - first) * line, coder.scratch.data());
    }
    const bool last = i + 1 == strips.size();
    z_stream& z = coder.z;
    if (deflateReset(&z) != Z_OK) return false;
    // Room for the worst case plus the flush marker, so one call always ends.
    coder.out.resize(std::max<std::size_t>(coder.out.size(), deflateBound(&z, bytes) + 64));
    z.next_in = coder.filtered.data();
    z.avail_in = static_cast<uInt>(bytes);
    z.next_out = coder.out.data();
    z.avail_out = static_cast<uInt>(coder.out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if ((last ? rc != Z_STREAM_END : rc != Z_OK) || z.avail_in != 0 || z.avail_out == 0) {
      return false;
    }
    const std::size_t produced = coder.out.size() - z.avail_out;
    strip.deflated.assign(coder.out.data(), coder.out.data() + produced);
    // zlib's own Adler-32 took a tenth of the encoding; libdeflate's uses
    // the widest vectors the machine has.
    strip.adler = libdeflate_adler32(1, coder.filtered.data(), bytes);
    strip.crc = chunk_crc("IDAT", strip.deflated.data(), strip.deflated.size());
    strip.filtered_bytes = bytes;
    return true;
  }
};

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  put_u32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Length, type, data and CRC; `crc` is that of type and data when known.
void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                  std::size_t size, std::optional<uLong> crc = std::nullopt) {
  append_u32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), type, type + 4);
  if (size != 0) out.insert(out.end(), data, data + size);
  if (!crc) crc = chunk_crc(type, data, size);
  append_u32(out, static_cast<std::uint32_t>(*crc));
}

// The PNG file around the strips' deflate streams.
std::vector<std::uint8_t> assemble(std::uint32_t width, std::uint32_t height,
                                   const std::vector<Strip>& strips, uLong adler,
                                   std::size_t total) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  out.reserve(total);
  // Width, height, 8 bits, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
  std::uint8_t header[13];
  put_u32(header, width);
  put_u32(header + 4, height);
  header[8] = 8;
  header[9] = 6;
  header[10] = 0;
  header[11] = 0;
  header[12] = 0;
  append_chunk(out, "IHDR", header, sizeof header);
  // The zlib stream over several IDAT chunks: its header (deflate, 32 KiB
  // window, fastest), each strip's data, and the Adler-32 of everything
  // filtered.
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
  append_chunk(out, "IDAT", kZlibHeader, 2);
  for (const Strip& s : strips) {
    append_chunk(out, "IDAT", s.deflated.data(), s.deflated.size(), s.crc);
  }
  std::uint8_t trailer[4];
  put_u32(trailer, static_cast<std::uint32_t>(adler));
  append_chunk(out, "IDAT", trailer, 4);
  append_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

core::Expected<std::vector<std::uint8_t>, PngError> encode_png(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               const SpreadWork& spread) {
  // PNG sides stop at 2^31 - 1; the byte count must match before any row is read.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
      rgba.size() / 4 / width != height || rgba.size() != std::uint64_t{width} * height * 4) {
    return core::fail(PngError{"Invalid image size: " + std::to_string(width) + "x" +
                               std::to_string(height) + " for " + std::to_string(rgba.size()) +
                               " bytes"});
  }
  std::shared_ptr<Job> job;
  try {
    job = std::make_shared<Job>();
    job->rgba = rgba;
    job->stride = std::size_t{width} * kBytesPerPixel;
    job->line = job->stride + 1;
    job->height = height;
    job->rows_per_strip = std::max<std::size_t>(1, kStripBytes / job->stride);
    job->strips.resize((job->height + job->rows_per_strip - 1) / job->rows_per_strip);
  } catch (const std::bad_alloc&) {
    return core::fail(PngError{"out of memory"});
  }
  if (spread) {
    const std::size_t helpers = std::min(kMaxHelpers, job->strips.size() - 1);
    try {
      for (std::size_t i = 0; i < helpers; ++i) spread([job] { job->work(); });
    } catch (...) {
      // Fewer helpers than asked for: this thread does their strips.
    }
  }
  job->work();
  job->wait();
  if (auto failure = job->failure()) return core::fail(PngError{std::move(*failure)});

  uLong adler = 1;
  std::size_t total = 8 + 25 + 14 + 16 + 12;
  for (const Strip& s : job->strips) {
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.filtered_bytes));
    total += s.deflated.size() + 12;
  }
  try {
    return assemble(width, height, job->strips, adler, total);
  } catch (const std::bad_alloc&) {
    return core::fail(PngError{"out of memory"});
  }
}

void png_fault::set_strip_hook(std::function<void(std::size_t)> hook) {
  strip_hook() = std::move(hook);
}

}  // namespace plotforge::graphics
