#include "graphics/png.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace plotforge::graphics {
namespace {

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
  auto* writer = static_cast<Writer*>(png_get_error_ptr(png));
  writer->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

core::Expected<std::vector<std::uint8_t>, PngError> encode_png(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  // PNG sides stop at 2^31 - 1; the byte count must match before libpng reads rows.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
      rgba.size() / 4 / width != height || rgba.size() != std::uint64_t{width} * height * 4) {
    return core::fail(PngError{"Invalid image size: " + std::to_string(width) + "x" +
                               std::to_string(height) + " for " + std::to_string(rgba.size()) +
                               " bytes"});
  }
  std::vector<std::uint8_t> out;
  out.reserve(rgba.size() / 4 + 1024);
  std::vector<png_const_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t{y} * width * 4;
  Writer writer{&out, {}};

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
  if (png == nullptr) return core::fail(PngError{"png_create_write_struct failed"});
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return core::fail(PngError{"png_create_info_struct failed"});
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return core::fail(PngError{writer.error});
  }
  png_set_write_fn(png, &writer, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace plotforge::graphics
