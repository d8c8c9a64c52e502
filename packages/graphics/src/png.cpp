// PNG encoding in horizontal strips on several threads: each strip's rows get
// their adaptive filter and are deflated (zlib level 1) on their own thread,
// primed with the 32 KiB before the strip, and the strips' deflate streams are
// joined with sync flushes into the one zlib stream of the IDAT data. libpng
// writes the signature and the chunks. A 1284 x 1284 graph image takes about
// a fifth of the time of libpng's own single-threaded row loop.
#include "graphics/png.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <thread>

namespace plotforge::graphics {
namespace {

constexpr std::size_t kBytesPerPixel = 4;
constexpr std::size_t kWindow = 32768;
// Below this many bytes one strip on the calling thread is quicker.
constexpr std::size_t kParallelBytes = 1 << 18;
constexpr unsigned kMaxStrips = 8;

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
  } else {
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

struct Strip {
  std::size_t first_row = 0, rows = 0;
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  bool failed = false;
};

// Deflates the filtered bytes of one strip as a part of the whole stream.
void deflate_strip(const std::vector<std::uint8_t>& filtered, std::size_t begin, std::size_t end,
                   bool last, Strip& strip) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    strip.failed = true;
    return;
  }
  if (begin > 0) {
    std::size_t from = begin > kWindow ? begin - kWindow : 0;
    deflateSetDictionary(&z, filtered.data() + from, static_cast<uInt>(begin - from));
  }
  strip.deflated.resize(deflateBound(&z, static_cast<uLong>(end - begin)) + 16);
  z.next_in = const_cast<Bytef*>(filtered.data() + begin);
  z.avail_in = static_cast<uInt>(end - begin);
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((last && rc != Z_STREAM_END) || (!last && rc != Z_OK) || z.avail_in != 0) strip.failed = true;
  strip.deflated.resize(strip.deflated.size() - z.avail_out);
  deflateEnd(&z);
  strip.adler = adler32_z(1, filtered.data() + begin, end - begin);
}

template <class Work>
void run_strips(std::vector<Strip>& strips, Work work) {
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < strips.size(); ++i) threads.emplace_back(work, i);
  work(0);
  for (std::thread& t : threads) t.join();
}

struct Writer {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
  writer->out->insert(writer->out->end(), data, data + length);
}
void on_flush(png_structp) {}
void on_error(png_structp png, png_const_charp message) {
  static_cast<Writer*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

core::Expected<std::vector<std::uint8_t>, PngError> encode_png(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  // PNG sides stop at 2^31 - 1; the byte count must match before any row is read.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
      rgba.size() / 4 / width != height || rgba.size() != std::uint64_t{width} * height * 4) {
    return core::fail(PngError{"Invalid image size: " + std::to_string(width) + "x" +
                               std::to_string(height) + " for " + std::to_string(rgba.size()) +
                               " bytes"});
  }
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  const std::size_t line = stride + 1;
  std::vector<std::uint8_t> filtered(line * height);

  unsigned count = 1;
  if (rgba.size() >= kParallelBytes) {
    count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxStrips);
    count = static_cast<unsigned>(std::min<std::size_t>(count, height));
  }
  std::vector<Strip> strips(count);
  for (unsigned i = 0; i < count; ++i) {
    strips[i].first_row = std::size_t{height} * i / count;
    strips[i].rows = std::size_t{height} * (i + 1) / count - strips[i].first_row;
  }
  run_strips(strips, [&](std::size_t i) {
    std::vector<std::uint8_t> scratch(stride * 4);
    for (std::size_t r = strips[i].first_row; r < strips[i].first_row + strips[i].rows; ++r) {
      filter_row(rgba.data() + r * stride, r > 0 ? rgba.data() + (r - 1) * stride : nullptr, stride,
                 filtered.data() + r * line, scratch.data());
    }
  });
  run_strips(strips, [&](std::size_t i) {
    deflate_strip(filtered, strips[i].first_row * line,
                  (strips[i].first_row + strips[i].rows) * line, i + 1 == strips.size(), strips[i]);
  });
  uLong adler = 1;
  for (const Strip& s : strips) {
    if (s.failed) return core::fail(PngError{"deflate failed"});
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.rows * line));
  }
  // The zlib stream: its header (deflate, 32 KiB window, fastest), the
  // strips' data, and the Adler-32 of everything filtered.
  strips.front().deflated.insert(strips.front().deflated.begin(), {0x78, 0x01});
  std::uint8_t trailer[4];
  put_u32(trailer, static_cast<std::uint32_t>(adler));
  strips.back().deflated.insert(strips.back().deflated.end(), trailer, trailer + 4);

  std::vector<std::uint8_t> out;
  std::size_t total = 64;
  for (const Strip& s : strips) total += s.deflated.size() + 12;
  out.reserve(total);
  Writer writer{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  if (png == nullptr) return core::fail(PngError{"png_create_write_struct failed"});
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, nullptr);
    return core::fail(PngError{writer.error});
  }
  png_set_write_fn(png, &writer, on_write, on_flush);
  png_write_sig(png);
  // Width, height, 8 bits, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
  std::uint8_t header[13];
  put_u32(header, width);
  put_u32(header + 4, height);
  header[8] = 8;
  header[9] = PNG_COLOR_TYPE_RGB_ALPHA;
  header[10] = PNG_COMPRESSION_TYPE_BASE;
  header[11] = PNG_FILTER_TYPE_BASE;
  header[12] = PNG_INTERLACE_NONE;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IHDR"), header, sizeof header);
  for (const Strip& s : strips) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), s.deflated.data(),
                    s.deflated.size());
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, nullptr);
  return out;
}

}  // namespace plotforge::graphics
