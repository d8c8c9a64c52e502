/*
 * Turns a font file's bytes into a FreeType face and answers the layout questions that text
 * measuring asks: glyph advances, vertical outline extents and pair kerning. All of these are read
 * in unscaled font units and multiplied by a caller's pixels-per-unit factor. read_font_file loads
 * the bytes, and LoadedFont::parse opens them into a Handles bundle that keeps the bytes, the
 * library and the face alive together. The public methods take mutex_ and then call the private
 * glyph and kerning helpers, which fill lazy caches. measure walks a whole string in one call,
 * while steps hands out the same per-character steps in chunks that resume from a
 * LineSteps::Position.
 */
#include "utils/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <fstream>

namespace plotforge::vector::detail {
namespace {

// Font files of several hundred MiB do not exist; a larger file is refused
// instead of being read into memory.
constexpr std::streamoff kMaxFontFileBytes = std::streamoff{512} << 20;
constexpr char32_t kReplacementChar = 0xFFFD;
// Characters whose metrics a font keeps; texts come from outside, so the
// cache stops growing here and later characters are loaded each time.
constexpr std::size_t kMaxCachedGlyphs = 8192;

// The next character of UTF-8 text; a malformed sequence gives U+FFFD and
// advances by one byte.
char32_t next_char(std::string_view text, std::size_t& i) {
  // The cast makes bytes of 0x80 and above compare as unsigned values rather than as negative
  // chars.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Continuation bytes 0x80 to 0xBF, the leads 0xC0 and 0xC1, and leads 0xF5 and above all get
  // length 0 and become U+FFFD; starting the two-byte range at 0xC2 rejects overlong two-byte
  // forms at once.
  std::size_t length = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                       : b0 >= 0xE0 && b0 <= 0xEF ? 3
                       : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                  : 0;
  // A sequence cut off by the end of the text is replaced, and only its lead byte is consumed.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return kReplacementChar;
  }
  // The lead byte keeps only its payload bits; for example 0xC4 0x80 gives 0xC4 & 0x1F = 0x04,
  // then (0x04 << 6) | 0x00 = U+0100, and i advances by 2.
  char32_t cp = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    // A byte that is not a continuation ends the sequence, and only the lead byte is consumed, so
    // that byte is read again as the start of the next character.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values above U+10FFFF (reachable from lead 0xF4)
  // and UTF-16 surrogates; for example 0xE0 0x80 0x80 decodes to 0, which is below 0x800.
  if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacementChar;
  }
  i += length;
  return cp;
}

}  // namespace

// Members are destroyed after the destructor body runs, so the face and the library are freed
// before bytes is released; the bytes must outlive the face that reads them.
struct LoadedFont::Handles {
  std::shared_ptr<const std::vector<unsigned char>> bytes;  // FreeType reads them in place
  FT_Library library = nullptr;  // one per face: no sharing between threads
  FT_Face face = nullptr;

  // The face is freed first because it belongs to the library.
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

std::shared_ptr<const std::vector<unsigned char>> read_font_file(const std::string& path) {
  // Opening with ate places the read position at the end, so tellg gives the file size.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return nullptr;
  std::streamoff size = file.tellg();
  // tellg gives -1 on failure, so this check also refuses unreadable streams, along with empty and
  // oversized files.
  if (size <= 0 || size > kMaxFontFileBytes) return nullptr;
  auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
  return bytes;
}

LoadedFont::LoadedFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
LoadedFont::~LoadedFont() = default;

std::shared_ptr<const LoadedFont> LoadedFont::parse(
    std::shared_ptr<const std::vector<unsigned char>> bytes, std::uint32_t index) {
  if (!bytes || bytes->empty()) return nullptr;
  // Every early return below destroys handles, which frees whatever FreeType objects were already
  // created.
  auto handles = std::make_unique<Handles>();
  handles->bytes = std::move(bytes);
  if (FT_Init_FreeType(&handles->library) != 0) return nullptr;
  if (FT_New_Memory_Face(handles->library, handles->bytes->data(),
                         static_cast<FT_Long>(handles->bytes->size()), static_cast<FT_Long>(index),
                         &handles->face) != 0) {
    return nullptr;
  }
  FT_Face face = handles->face;
  // Bitmap-only faces are refused, and ascender minus descender must be positive because
  // unit_scale and measure divide by it.
  if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0) return nullptr;
  return std::shared_ptr<const LoadedFont>(new LoadedFont(std::move(handles)));
}

LoadedFont::Glyph LoadedFont::glyph(char32_t c) const {
  // Code points below kTableSize use the fixed arrays; all others use the hash map.
  const bool in_table = c < kTableSize;
  if (in_table && table_glyph_loaded_[c]) return table_glyphs_[c];
  if (!in_table) {
    if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
  }
  FT_Face face = handles_->face;
  Glyph glyph;
  // A character the font lacks gets index 0. FT_LOAD_NO_SCALE keeps the metrics in font units.
  // When loading fails, the glyph keeps an advance of 0 and no outline, and that result is still
  // cached.
  glyph.index = FT_Get_Char_Index(face, c);
  if (FT_Load_Glyph(face, glyph.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = static_cast<float>(slot->metrics.horiAdvance);
    // Only a non-empty outline gives vertical extents; a glyph without points, such as a blank,
    // keeps has_outline false and adds no height.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      glyph.y_min = static_cast<float>(box.yMin);
      glyph.y_max = static_cast<float>(box.yMax);
      glyph.has_outline = true;
    }
  }
  if (in_table) {
    table_glyphs_[c] = glyph;
    table_glyph_loaded_[c] = true;
  } else if (glyphs_.size() < kMaxCachedGlyphs) {
    glyphs_.emplace(c, glyph);
  }
  return glyph;
}

float LoadedFont::kerning(unsigned left, unsigned right, float fx) const {
  if (!FT_HAS_KERNING(handles_->face)) return 0.0f;
  auto units = [&]() -> FT_Pos {
    FT_Vector kern{0, 0};
    if (FT_Get_Kerning(handles_->face, left, right, FT_KERNING_UNSCALED, &kern) != 0) return 0;
    return kern.x;
  };
  FT_Pos pair = 0;
  if (left < kTableSize && right < kTableSize) {
    // The table is allocated on the first pair of low glyph indices; for example, left 36 and
    // right 57 use slot 36 * 256 + 57 = 9273.
    if (!pair_kerning_) pair_kerning_ = std::make_unique<PairKerning>();
    const std::size_t at = left * kTableSize + right;
    if (!pair_kerning_->known[at]) {
      const FT_Pos read = units();
      // A value outside 16 bits cannot come from a kern table; it is not kept.
      if (read != static_cast<std::int16_t>(read)) return static_cast<float>(read) * fx;
      pair_kerning_->units[at] = static_cast<std::int16_t>(read);
      pair_kerning_->known[at] = true;
    }
    pair = pair_kerning_->units[at];
  } else {
    // Pairs involving a glyph index of 256 or more are read from FreeType on every call.
    pair = units();
  }
  // Adding 0 leaves a caret as it is, so a pair without kerning may count 0.
  return static_cast<float>(pair) * fx;
}

float LoadedFont::unit_scale(float scale_x) const {
  // Font units to pixels: the vertical scale is the pixel height of ascent
  // minus descent; the horizontal one stretches in the same units.
  FT_Face face = handles_->face;
  float units = static_cast<float>(face->ascender) - static_cast<float>(face->descender);
  // For example, with ascender 1854 and descender -434 the divisor is 2288, so a scale_x of 12
  // gives about 0.005245 pixels per font unit.
  return scale_x / units;
}

std::pair<unsigned, float> LoadedFont::scaled_glyph(char32_t c, float fx) const {
  // The lock is needed because glyph fills the shared caches.
  std::lock_guard lock(mutex_);
  Glyph g = glyph(c);
  return {g.index, g.advance * fx};
}

TextSize LoadedFont::measure(std::string_view text, float scale_x, float scale_y) const {
  // Empty text returns a zero size without taking the lock.
  if (text.empty()) return {};
  std::lock_guard lock(mutex_);
  FT_Face face = handles_->face;
  float units = static_cast<float>(face->ascender) - static_cast<float>(face->descender);
  // fy uses the same divisor for the vertical scale, while fx goes through unit_scale so that
  // horizontal values match what LineSteps is given.
  float fy = scale_y / units;
  float fx = unit_scale(scale_x);

  float caret = 0.0f;
  float height = 0.0f;
  LineStep step;
  FT_UInt previous = 0;
  bool first = true;
  for (std::size_t i = 0; i < text.size();) {
    Glyph g = glyph(next_char(text, i));
    // The first character has no left neighbour, so it gets no kerning; every later character is
    // kerned against the previous glyph index.
    step.kerning = first ? 0.0f : kerning(previous, g.index, fx);
    step.advance = g.advance * fx;
    if (g.has_outline) {
      // The outline's pixel box at y = 0 with y growing downwards, rounded outwards.
      float top = std::floor(-g.y_max * fy);
      float bottom = std::ceil(-g.y_min * fy);
      // For example, with y_max 1000, y_min -200 and fy = 12/2288: top = floor(-5.245) = -6,
      // bottom = ceil(1.049) = 2, so h = 8. The height is the tallest single glyph box, not the
      // union of all boxes.
      float h = bottom - top;
      if (h > height) height = h;
    }
    // The caret is advanced with caret_after and the width is taken with line_width, the same
    // functions that walkers of LineSteps apply to their steps, so both paths give equal results.
    caret = caret_after(caret, step, first);
    previous = g.index;
    first = false;
  }
  return {line_width(caret), height};
}

float LoadedFont::pair_kerning(unsigned left, unsigned right, float fx) const {
  std::lock_guard lock(mutex_);
  return kerning(left, right, fx);
}

std::size_t LoadedFont::steps(std::string_view text, LineSteps::Position& at, float fx,
                              std::span<LineStep> out) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  // Stops when out is full or the text ends. at carries the byte offset, the previous glyph and
  // the first flag, so the next call continues kerning across the chunk boundary.
  while (count < out.size() && at.byte < text.size()) {
    const std::size_t begin = at.byte;
    LineStep& step = out[count++];
    step.character = next_char(text, at.byte);
    // This is the number of bytes consumed, which is 1 for a malformed byte.
    step.bytes = static_cast<std::uint32_t>(at.byte - begin);
    const Glyph g = glyph(step.character);
    step.glyph = g.index;
    step.kerning = at.first ? 0.0f : kerning(at.previous, g.index, fx);
    step.advance = g.advance * fx;
    // Left at 0 here; LineSteps::read fills it in when asked to.
    step.closing_kerning = 0.0f;
    at.previous = g.index;
    at.first = false;
  }
  return count;
}

}  // namespace plotforge::vector::detail
