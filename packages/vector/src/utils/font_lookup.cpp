/*
 * Resolves a family name to one font file and face index through fontconfig, accepting only faces
 * whose family list contains that exact name. find_font_file asks for the name itself first.
 * Failing that, it asks for the Liberation family that the fixed alias table pairs with the name.
 * Any other name yields nothing, which leaves the choice of fallback to callers.
 */
#include "utils/font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace plotforge::vector::detail {
namespace {

struct Alias {
  std::string_view family;
  std::string_view stand_in;
};

// Entries match only on the exact, case-sensitive spelling.
constexpr std::array<Alias, 6> kAliases{{
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
}};

bool has_family(FcPattern* font, std::string_view family) {
  FcChar8* name = nullptr;
  // A face can list several family names, so each index is checked until fontconfig reports no
  // more.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (std::string_view(reinterpret_cast<const char*>(name)) == family) return true;
  }
  return false;
}

// When the property is missing or not an integer, value keeps the fallback.
int int_of(FcPattern* font, const char* object, int fallback) {
  int value = fallback;
  FcPatternGetInteger(font, object, 0, &value);
  return value;
}

std::optional<FontFile> find_exact(std::string_view family) {
  // An embedded NUL would cut the name short at c_str and so name another family; such names are
  // not found.
  if (family.empty() || family.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;

  // fontconfig compares family names ignoring case and blanks; keep only the
  // exact name, and of its faces the one closest to upright regular width.
  std::optional<FontFile> best;
  std::tuple<int, int, int, std::string, int> best_key;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      FcChar8* file = nullptr;
      if (!has_family(font, family) ||
          FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      int index = int_of(font, FC_INDEX, 0);
      // The tuple compares lexicographically. Any upright face beats any slanted one, then the
      // nearest weight wins, then the nearest width. Path and index break the remaining ties, so
      // the pick does not depend on list order.
      std::tuple<int, int, int, std::string, int> key{
          int_of(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1 : 0,
          std::abs(int_of(font, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR),
          std::abs(int_of(font, FC_WIDTH, FC_WIDTH_NORMAL) - FC_WIDTH_NORMAL),
          reinterpret_cast<const char*>(file), index};
      if (!best || key < best_key) {
        // A negative face index is stored as 0.
        best = FontFile{std::get<3>(key), static_cast<std::uint32_t>(index < 0 ? 0 : index)};
        best_key = std::move(key);
      }
    }
    // best holds its own copy of the path, so the font set can be destroyed before returning.
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
}

}  // namespace

std::string_view font_alias(std::string_view family) {
  for (const Alias& alias : kAliases) {
    if (alias.family == family) return alias.stand_in;
  }
  return {};
}

std::optional<FontFile> find_font_file(std::string_view family) {
  if (auto file = find_exact(family)) return file;
  std::string_view stand_in = font_alias(family);
  if (stand_in.empty()) return std::nullopt;
  return find_exact(stand_in);
}

}  // namespace plotforge::vector::detail
