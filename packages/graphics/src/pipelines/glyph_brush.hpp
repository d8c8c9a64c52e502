// The glyph brush: lays out single-line text sections with FreeType metrics,
// rasterises the glyphs they need into a single-channel cache (packed in
// shelves, one texel of padding around each glyph) and hands back one
// positioned quad per glyph. It uploads nothing itself: the glyph pipeline
// supplies the callbacks that write cache regions and build instances.
//
//   auto brush = GlyphBrush::create(font_files);          // font id = index
//   brush->queue(section); ...
//   auto result = brush->process_queue(upload, instance);
//   if (auto* small = std::get_if<CacheTooSmall>(&result)) brush->resize_cache(...);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <core/expected.hpp>

namespace plotforge::graphics {

// min x, min y, max x, max y in canvas pixels (y down).
struct Rect {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class HAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class VAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2 };

// One text run placed at an anchor point, on one line, with unlimited bounds.
struct Section {
  std::string text;
  float scale = 0.0f;  // pixel height of the font's ascent-to-descent extent
  std::uint32_t font = 0;
  float color[4] = {0, 0, 0, 1};
  float z = 0.0f;
  float x = 0.0f, y = 0.0f;
  HAlign h_align = HAlign::Left;
  VAlign v_align = VAlign::Top;
  friend bool operator==(const Section&, const Section&) = default;
};

struct FontMetrics {
  float units_per_em = 0.0f;
  float ascent = 0.0f;
  float descent = 0.0f;  // negative below the baseline
};

// A glyph ready to draw: where it lands and where it sits in the cache.
struct GlyphQuad {
  Rect pixels;   // canvas pixels
  Rect texture;  // cache texture coordinates, 0..1
  Rect bounds;   // the section's bounds (unlimited for label sections)
  float color[4];
  float z;
};

// What processing the queue gave.
struct Instances {};    // new instances were handed to the callback
struct Unchanged {};    // same sections as last time: draw the last instances again
struct CacheTooSmall {  // the cache cannot hold the queue's glyphs
  std::uint32_t suggested_width;
  std::uint32_t suggested_height;
};
using ProcessResult = std::variant<Instances, Unchanged, CacheTooSmall>;

class GlyphBrush {
 public:
  inline static constexpr std::uint32_t kInitialCacheSide = 256;

  // Parses every font. Errors: the index and FreeType's reason for the first
  // font that does not parse.
  [[nodiscard]] static core::Expected<GlyphBrush, std::string> create(
      std::vector<std::span<const std::uint8_t>> fonts);

  GlyphBrush(GlyphBrush&&) noexcept;
  GlyphBrush& operator=(GlyphBrush&&) noexcept;
  ~GlyphBrush();

  [[nodiscard]] std::size_t font_count() const;
  [[nodiscard]] const FontMetrics& metrics(std::uint32_t font) const;

  // The layout box of a section: the union over its glyphs of origin minus
  // left side bearing to origin plus advance, baseline minus ascent to
  // baseline minus descent; none when it lays out no glyph (or names no font).
  [[nodiscard]] std::optional<Rect> glyph_bounds(const Section& section);

  void queue(Section section);
  // Drops the queued sections (after a render that could not draw them).
  void clear_queue();

  using UploadFn =
      std::function<void(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height, std::span<const std::uint8_t> coverage)>;
  using InstanceFn = std::function<void(const GlyphQuad&)>;

  // Lays out the queued sections, rasterises the glyphs the cache lacks
  // (calling `upload` for each new region) and calls `instance` for every
  // glyph to draw, in queue order; the queue is then empty. A queue equal to
  // the last processed one gives Unchanged without layout. When the glyphs do
  // not fit, nothing is handed out, the queue is kept and CacheTooSmall
  // suggests a larger size.
  [[nodiscard]] ProcessResult process_queue(const UploadFn& upload, const InstanceFn& instance);

  // Starts an empty cache of the given size; every cached glyph is forgotten.
  void resize_cache(std::uint32_t width, std::uint32_t height);
  [[nodiscard]] std::uint32_t cache_width() const;
  [[nodiscard]] std::uint32_t cache_height() const;

 private:
  struct State;
  explicit GlyphBrush(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plotforge::graphics
