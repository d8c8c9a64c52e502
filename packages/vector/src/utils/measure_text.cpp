/*
 * Resolves family names to parsed fonts through three process-wide caches, and offers text
 * measuring and step-wise line layout on top of them. font_for checks the family cache; otherwise
 * it looks the family up, reads and parses its file, and falls back to the default font when any
 * of these steps yields nothing. The result, including the default, is cached under the requested
 * name. default_font_bytes and default_font each cache their result once it succeeds; a failure is
 * returned as a VectorError and is tried again on the next call.
 */
#include "vector/measure_text.hpp"
#include "vector/line_steps.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "utils/font.hpp"
#include "utils/font_cache.hpp"
#include "utils/font_lookup.hpp"

namespace plotforge::vector {
namespace {

using detail::LoadedFont;
using FontPtr = std::shared_ptr<const LoadedFont>;

constexpr std::string_view kDefaultFamily = "Arial";

// The counters feed only font_cache_stats, so relaxed ordering is enough.
std::atomic<std::uint64_t> g_lookups{0};
std::atomic<std::uint64_t> g_parses{0};

std::optional<detail::FontFile> lookup(std::string_view family) {
  g_lookups.fetch_add(1, std::memory_order_relaxed);
  return detail::find_font_file(family);
}

FontPtr parse(std::shared_ptr<const std::vector<unsigned char>> bytes, std::uint32_t index) {
  g_parses.fetch_add(1, std::memory_order_relaxed);
  return LoadedFont::parse(std::move(bytes), index);
}

// Each cache holds its mutex only to look up and to insert, never while a
// file is read or parsed; two threads missing together both load, and the
// later insertion wins.

// Looks family names up without making a std::string of each.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct FamilyCache {
  std::mutex mutex;
  // The transparent hash together with std::equal_to<> lets find take a string_view directly.
  std::unordered_map<std::string, FontPtr, NameHash, std::equal_to<>> fonts;
  std::deque<std::string> order;  // insertion order, for eviction

  FontPtr find(std::string_view family) {
    std::lock_guard lock(mutex);
    auto it = fonts.find(family);
    // A copy of the shared pointer is returned, so the font stays alive for the caller even if it
    // is evicted.
    return it == fonts.end() ? nullptr : it->second;
  }

  void insert(std::string_view family, FontPtr font) {
    std::lock_guard lock(mutex);
    // When the key already exists (two threads racing), its value is replaced and the key is not
    // appended again, so each key appears in order once.
    auto [it, inserted] = fonts.insert_or_assign(std::string(family), std::move(font));
    if (!inserted) return;
    order.push_back(it->first);
    // Family names come from queries, so the cache must not grow without bound.
    while (order.size() > detail::kFamilyCacheCapacity) {
      fonts.erase(order.front());
      order.pop_front();
    }
  }
};

struct DefaultBytesCache {
  std::mutex mutex;
  std::optional<FontBytes> bytes;
};

struct DefaultFontCache {
  std::mutex mutex;
  FontPtr font;
};

FamilyCache& family_cache() {
  static FamilyCache cache;
  return cache;
}
DefaultBytesCache& default_bytes_cache() {
  static DefaultBytesCache cache;
  return cache;
}
DefaultFontCache& default_font_cache() {
  static DefaultFontCache cache;
  return cache;
}

core::Expected<FontPtr, VectorError> default_font() {
  DefaultFontCache& cache = default_font_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.font) return cache.font;
  }
  auto bytes = default_font_bytes();
  if (!bytes) return core::fail(bytes.error());
  // The default font is parsed from the cached byte buffer, so it shares that buffer with callers
  // of default_font_bytes.
  FontPtr font = parse(bytes->bytes, bytes->index);
  if (!font) return core::fail(VectorError{VectorErrorKind::DefaultFontUnreadable, {}});
  // The lock is taken again only to store; racing threads each parse the font, and the last store
  // wins.
  std::lock_guard lock(cache.mutex);
  cache.font = font;
  return font;
}

core::Expected<FontPtr, VectorError> font_for(std::string_view family) {
  FamilyCache& cache = family_cache();
  if (FontPtr hit = cache.find(family)) return hit;
  FontPtr font;
  if (auto file = lookup(family)) {
    if (auto bytes = detail::read_font_file(file->path))
      font = parse(std::move(bytes), file->index);
  }
  // A failed lookup, read or parse all lead to the default font. Unknown names are cached with the
  // default font, so they are not looked up again.
  if (!font) {
    auto fallback = default_font();
    // Nothing is cached on failure, so the next call tries again.
    if (!fallback) return core::fail(fallback.error());
    font = *fallback;
  }
  cache.insert(family, font);
  return font;
}

}  // namespace

core::Expected<FontBytes, VectorError> default_font_bytes() {
  DefaultBytesCache& cache = default_bytes_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.bytes) return *cache.bytes;
  }
  auto file = lookup(kDefaultFamily);
  // A missing default font carries no detail, while an unreadable one carries its path.
  if (!file) return core::fail(VectorError{VectorErrorKind::DefaultFontMissing, {}});
  auto bytes = detail::read_font_file(file->path);
  if (!bytes) return core::fail(VectorError{VectorErrorKind::DefaultFontUnreadable, file->path});
  FontBytes result{std::move(bytes), file->index};
  std::lock_guard lock(cache.mutex);
  cache.bytes = result;
  return result;
}

core::Expected<TextSize, VectorError> measure_text(std::string_view family, std::string_view text,
                                                   float scale_x, float scale_y) {
  auto font = font_for(family);
  if (!font) return core::fail(font.error());
  return (*font)->measure(text, scale_x, scale_y);
}

core::Expected<LineSteps, VectorError> line_steps(std::string_view family, std::string_view text,
                                                  float scale_x, char32_t closing) {
  auto font = font_for(family);
  if (!font) return core::fail(font.error());
  LineSteps steps;
  steps.font_ = std::move(*font);
  steps.text_ = text;
  // Only the horizontal scale matters for steps, so that is all line_steps takes.
  steps.pixels_per_unit_ = steps.font_->unit_scale(scale_x);
  // The closing character's glyph and advance are resolved once per LineSteps.
  std::tie(steps.closing_glyph_, steps.closing_advance_) =
      steps.font_->scaled_glyph(closing, steps.pixels_per_unit_);
  return steps;
}

std::size_t LineSteps::read(Position& at, std::span<LineStep> out, bool closing_kerning) const {
  const std::size_t n = font_->steps(text_, at, pixels_per_unit_, out);
  if (closing_kerning) {
    // Callers that pass false skip one kerning query per step.
    for (std::size_t i = 0; i < n; ++i) out[i].closing_kerning = this->closing_kerning(out[i]);
  }
  return n;
}

float LineSteps::closing_kerning(const LineStep& step) const {
  // Glyph indices at or above kClosingTable are asked each time; lower ones are cached in this
  // object's arrays on first use.
  if (step.glyph >= kClosingTable) {
    return font_->pair_kerning(step.glyph, closing_glyph_, pixels_per_unit_);
  }
  if (!closing_kerning_known_[step.glyph]) {
    closing_kerning_[step.glyph] =
        font_->pair_kerning(step.glyph, closing_glyph_, pixels_per_unit_);
    closing_kerning_known_[step.glyph] = true;
  }
  return closing_kerning_[step.glyph];
}

namespace detail {

FontCacheStats font_cache_stats() {
  return {g_lookups.load(std::memory_order_relaxed), g_parses.load(std::memory_order_relaxed)};
}

}  // namespace detail
}  // namespace plotforge::vector
