/*
 * Lays out text and rasterises it with FreeType into one single-channel cache. Each glyph is keyed
 * by font, size in half pixels and subpixel offset in tenths, and keys not yet cached are
 * rasterised onto shelves through the upload callback. Every glyph with ink then becomes one quad
 * for the instance callback. A queue equal to the last one does no work. When the glyphs do not
 * fit even a cleared cache, the brush asks for one twice as large, and the caller resizes and runs
 * the queue again.
 */
#include "pipelines/glyph_brush.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plotforge::graphics {
namespace {

// Glyph positions are cached at a tenth of a pixel and sizes at half a pixel:
// closer than that no one sees the difference, and the cache stays small.
constexpr float kPositionSteps = 10.0f;
constexpr float kScaleSteps = 2.0f;
// One empty texel on each side of every bitmap in the cache, so neighbouring bitmaps never touch.
constexpr std::uint32_t kPadding = 1;

// Code points of UTF-8 text; a malformed byte reads as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three; any other lead byte is malformed.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence that would run past the end is replaced by one U+FFFD, and decoding resumes at
    // the next byte.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      // Continuation bytes look like 10xxxxxx; on any other byte only the lead is consumed, so the
      // bad byte is read again as a lead.
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

struct GlyphKey {
  std::uint32_t font, glyph;
  std::int32_t scale, dx, dy;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    std::uint64_t h = k.font;
    for (std::uint64_t v : {std::uint64_t{k.glyph}, std::uint64_t(std::uint32_t(k.scale)),
                            std::uint64_t(std::uint32_t(k.dx)), std::uint64_t(std::uint32_t(k.dy))})
      h = h * 0x9E3779B97F4A7C15ull + v;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

struct CachedGlyph {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // region in the cache
  std::int32_t left = 0, top = 0;                     // bitmap offset from the pixel origin
};

struct Advance {
  float advance = 0.0f;  // font units
  float bearing = 0.0f;  // left side bearing, font units
};

struct PlacedGlyph {
  std::uint32_t glyph;
  float x;         // origin, canvas pixels
  float baseline;  // canvas pixels
  float advance;   // pixels
  float bearing;   // pixels
};

}  // namespace

struct GlyphBrush::State {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::vector<FontMetrics> metrics;
  std::vector<std::unordered_map<std::uint32_t, Advance>> advances;

  // Texture coordinates are divided by these, so they must equal the cache texture's size.
  std::uint32_t width = kInitialCacheSide, height = kInitialCacheSide;
  struct Shelf {
    std::uint32_t y, height, used;
  };
  std::vector<Shelf> shelves;
  std::uint32_t shelves_bottom = 0;
  std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> cache;

  std::vector<Section> queue;
  std::vector<Section> last;
  bool has_last = false;

  ~State() {
    for (FT_Face f : faces) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }

  void clear_cache() {
    shelves.clear();
    shelves_bottom = 0;
    cache.clear();
  }

  // A region of the cache, or none when it is full.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> allocate(std::uint32_t w,
                                                                  std::uint32_t h) {
    if (w > width || h > height) return std::nullopt;
    for (Shelf& shelf : shelves) {
      // A glyph goes on the first shelf that is at least as tall as it and at most a third taller,
      // with room left in the row. Example: a 20-texel shelf takes glyphs 15 to 20 tall (15*4 = 60
      // >= 20*3).
      if (h <= shelf.height && h * 4 >= shelf.height * 3 && shelf.used + w <= width) {
        std::uint32_t x = shelf.used;
        shelf.used += w;
        return std::pair{x, shelf.y};
      }
    }
    if (shelves_bottom + h > height) return std::nullopt;
    // A new shelf is exactly as tall as the glyph that opens it.
    shelves.push_back({shelves_bottom, h, w});
    shelves_bottom += h;
    return std::pair{0u, shelves.back().y};
  }

  const Advance& advance_of(std::uint32_t font, std::uint32_t glyph) {
    auto& map = advances[font];
    auto it = map.find(glyph);
    if (it != map.end()) return it->second;
    Advance a;
    // Loaded unscaled and unhinted, so the advance is in font units and valid for every size; a
    // failed load caches zeros.
    if (FT_Load_Glyph(faces[font], glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      a.advance = static_cast<float>(faces[font]->glyph->metrics.horiAdvance);
      a.bearing = static_cast<float>(faces[font]->glyph->metrics.horiBearingX);
    }
    return map.emplace(glyph, a).first->second;
  }

  // The glyphs of a section at their positions on the canvas.
  std::vector<PlacedGlyph> layout(const Section& s) {
    std::vector<PlacedGlyph> out;
    if (s.font >= faces.size()) return out;
    FT_Face face = faces[s.font];
    const FontMetrics& m = metrics[s.font];
    // Pixels per font unit, chosen so ascent minus descent spans scale pixels. Example: ascent
    // 800, descent -200 and scale 20 give 0.02.
    const float factor = s.scale / (m.ascent - m.descent);
    float caret = 0.0f;
    std::uint32_t previous = 0;
    for (char32_t cp : decode_utf8(s.text)) {
      std::uint32_t glyph = FT_Get_Char_Index(face, cp);
      if (previous != 0 && FT_HAS_KERNING(face)) {
        FT_Vector kern{};
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &kern) == 0)
          caret += static_cast<float>(kern.x) * factor;
      }
      const Advance& a = advance_of(s.font, glyph);
      out.push_back({glyph, caret, 0.0f, a.advance * factor, a.bearing * factor});
      caret += a.advance * factor;
      previous = glyph;
    }
    const float width = caret;
    // The whole run's width shifts the glyphs left by half of it for centre alignment or all of it
    // for right alignment.
    const float dx = s.h_align == HAlign::Center  ? -width / 2
                     : s.h_align == HAlign::Right ? -width
                                                  : 0;
    // y names the top, centre or bottom of the line box; with factor 0.02, ascent 800 and descent
    // -200, Top puts the baseline at y + 16, Center at y + 6 and Bottom at y - 4.
    const float baseline = s.v_align == VAlign::Top      ? s.y + m.ascent * factor
                           : s.v_align == VAlign::Center ? s.y + (m.ascent + m.descent) * factor / 2
                                                         : s.y + m.descent * factor;
    for (PlacedGlyph& g : out) {
      g.x += s.x + dx;
      g.baseline = baseline;
    }
    return out;
  }

  // Rasterises one glyph into the cache. False when the cache is full.
  bool rasterise(const GlyphKey& key, const UploadFn& upload) {
    FT_Face face = faces[key.font];
    const FontMetrics& m = metrics[key.font];
    const float scale = static_cast<float>(key.scale) / kScaleSteps;
    // The em size that gives ascent minus descent the requested pixel height; it is passed in 26.6
    // fixed point at 72 dpi, so points equal pixels.
    const float em = scale * m.units_per_em / (m.ascent - m.descent);
    CachedGlyph cached;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0f)), 72, 72) == 0 &&
        FT_Load_Glyph(face, key.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The subpixel offset in tenths becomes 26.6 units (times 64/10); y is negated because
      // FreeType's y grows upward while the canvas's grows downward.
      FT_Outline_Translate(&face->glyph->outline,
                           static_cast<FT_Pos>(std::lround(key.dx * 64.0f / kPositionSteps)),
                           -static_cast<FT_Pos>(std::lround(key.dy * 64.0f / kPositionSteps)));
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        cached.width = bm.width;
        cached.height = bm.rows;
        cached.left = face->glyph->bitmap_left;
        cached.top = face->glyph->bitmap_top;
        if (bm.width > 0 && bm.rows > 0) {
          // The region includes the padding, and the bitmap starts one texel in from its corner.
          auto region = allocate(bm.width + 2 * kPadding, bm.rows + 2 * kPadding);
          if (!region) return false;
          cached.x = region->first + kPadding;
          cached.y = region->second + kPadding;
          std::vector<std::uint8_t> bytes(std::size_t{bm.width} * bm.rows);
          for (std::uint32_t row = 0; row < bm.rows; ++row) {
            const std::uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
            std::copy_n(src, bm.width, bytes.begin() + std::size_t{row} * bm.width);
          }
          upload(cached.x, cached.y, cached.width, cached.height, bytes);
        }
      }
    }
    // Stored even when loading or rendering failed, with zero size, so the glyph is not tried
    // again and yields no quad.
    cache.emplace(key, cached);
    return true;
  }

  // Every glyph of the queue in the cache; false when they do not all fit.
  bool fill_cache(const std::vector<std::vector<PlacedGlyph>>& laid_out,
                  std::vector<std::vector<GlyphKey>>& keys, const UploadFn& upload) {
    // keys gets one entry per glyph in layout order up to the one that did not fit, so a failed
    // call leaves it partial.
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (const PlacedGlyph& g : laid_out[i]) {
        GlyphKey key = key_of(queue[i], g);
        keys[i].push_back(key);
        if (cache.contains(key)) continue;
        if (!rasterise(key, upload)) return false;
      }
    }
    return true;
  }

  GlyphKey key_of(const Section& s, const PlacedGlyph& g) const {
    // Only the fractional parts enter the key; whole pixels are added back when the quad is
    // placed. Example: x 12.37 gives dx 4, and scale 13.2 gives 26.
    float fx = g.x - std::floor(g.x), fy = g.baseline - std::floor(g.baseline);
    return {s.font, g.glyph, static_cast<std::int32_t>(std::lround(s.scale * kScaleSteps)),
            static_cast<std::int32_t>(std::lround(fx * kPositionSteps)),
            static_cast<std::int32_t>(std::lround(fy * kPositionSteps))};
  }
};

GlyphBrush::GlyphBrush(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlyphBrush::GlyphBrush(GlyphBrush&&) noexcept = default;
GlyphBrush& GlyphBrush::operator=(GlyphBrush&&) noexcept = default;
GlyphBrush::~GlyphBrush() = default;

core::Expected<GlyphBrush, std::string> GlyphBrush::create(
    std::vector<std::span<const std::uint8_t>> fonts) {
  auto state = std::make_unique<State>();
  if (FT_Init_FreeType(&state->library) != 0)
    return core::fail(std::string("FreeType failed to start"));
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    FT_Face face = nullptr;
    // FreeType reads the face from the span's bytes in place, so the font data must outlive the
    // brush.
    FT_Error e = FT_New_Memory_Face(state->library, fonts[i].data(),
                                    static_cast<FT_Long>(fonts[i].size()), 0, &face);
    // Bitmap-only fonts are rejected, because rasterise needs outlines it can scale to any size.
    if (e != 0 || face == nullptr || !FT_IS_SCALABLE(face)) {
      if (face) FT_Done_Face(face);
      const char* why = FT_Error_String(e);
      return core::fail("font " + std::to_string(i) +
                        " does not parse: " + (why ? why : "error " + std::to_string(e)));
    }
    state->faces.push_back(face);
    state->metrics.push_back({static_cast<float>(face->units_per_EM),
                              static_cast<float>(face->ascender),
                              static_cast<float>(face->descender)});
  }
  state->advances.resize(state->faces.size());
  return GlyphBrush(std::move(state));
}

std::size_t GlyphBrush::font_count() const { return state_->faces.size(); }
const FontMetrics& GlyphBrush::metrics(std::uint32_t font) const {
  return state_->metrics.at(font);
}
std::uint32_t GlyphBrush::cache_width() const { return state_->width; }
std::uint32_t GlyphBrush::cache_height() const { return state_->height; }

std::optional<Rect> GlyphBrush::glyph_bounds(const Section& section) {
  std::vector<PlacedGlyph> glyphs = state_->layout(section);
  if (glyphs.empty()) return std::nullopt;
  const FontMetrics& m = state_->metrics[section.font];
  const float factor = section.scale / (m.ascent - m.descent);
  Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const PlacedGlyph& g : glyphs) {
    r.min_x = std::min(r.min_x, g.x - g.bearing);
    r.max_x = std::max(r.max_x, g.x + g.advance);
    // The vertical extent is the line box, ascent above and descent below the baseline, not the
    // glyph's ink.
    r.min_y = std::min(r.min_y, g.baseline - m.ascent * factor);
    r.max_y = std::max(r.max_y, g.baseline - m.descent * factor);
  }
  return r;
}

void GlyphBrush::queue(Section section) { state_->queue.push_back(std::move(section)); }
void GlyphBrush::clear_queue() { state_->queue.clear(); }

ProcessResult GlyphBrush::process_queue(const UploadFn& upload, const InstanceFn& instance) {
  State& s = *state_;
  // Section equality decides this; a queue that matches the last processed one causes no uploads
  // or quads.
  if (s.has_last && s.queue == s.last) {
    s.queue.clear();
    return Unchanged{};
  }
  std::vector<std::vector<PlacedGlyph>> laid_out;
  laid_out.reserve(s.queue.size());
  for (const Section& section : s.queue) laid_out.push_back(s.layout(section));

  std::vector<std::vector<GlyphKey>> keys(s.queue.size());
  if (!s.fill_cache(laid_out, keys, upload)) {
    // Glyphs of earlier renders may be what fills the cache: start it afresh
    // with only this queue's glyphs before asking for more room.
    s.clear_cache();
    for (auto& k : keys) k.clear();
    if (!s.fill_cache(laid_out, keys, upload)) {
      s.clear_cache();
      // The queue is kept so the caller can resize and call again; the cache is left empty.
      return CacheTooSmall{s.width * 2, s.height * 2};
    }
  }
  const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
  for (std::size_t i = 0; i < s.queue.size(); ++i) {
    const Section& section = s.queue[i];
    for (std::size_t j = 0; j < laid_out[i].size(); ++j) {
      const CachedGlyph& c = s.cache.at(keys[i][j]);
      if (c.width == 0 || c.height == 0) continue;
      const PlacedGlyph& g = laid_out[i][j];
      // The bitmap is placed at whole pixels: the floor of the origin plus FreeType's left offset,
      // with top rows above the baseline; the subpixel part is already in the bitmap.
      float px = std::floor(g.x) + static_cast<float>(c.left);
      float py = std::floor(g.baseline) - static_cast<float>(c.top);
      GlyphQuad quad{};
      quad.pixels = {px, py, px + static_cast<float>(c.width), py + static_cast<float>(c.height)};
      // Texture coordinates are the region divided by the cache size. Example: x 10 and width 8 in
      // a 256-texel cache give u from 0.039 to 0.070.
      quad.texture = {static_cast<float>(c.x) / w, static_cast<float>(c.y) / h,
                      static_cast<float>(c.x + c.width) / w,
                      static_cast<float>(c.y + c.height) / h};
      quad.bounds = {-INFINITY, -INFINITY, INFINITY, INFINITY};
      std::copy_n(section.color, 4, quad.color);
      quad.z = section.z;
      instance(quad);
    }
  }
  s.last = std::move(s.queue);
  s.has_last = true;
  s.queue.clear();
  return Instances{};
}

void GlyphBrush::resize_cache(std::uint32_t width, std::uint32_t height) {
  state_->width = width;
  state_->height = height;
  state_->clear_cache();
  // Forgetting the last queue makes the next process_queue redo the same sections at the new size
  // rather than report them unchanged.
  state_->has_last = false;
}

}  // namespace plotforge::graphics
