#define PCRE2_CODE_UNIT_WIDTH 8
#include <core/graph_parts.hpp>

#include <pcre2.h>

#include <memory>

namespace plotforge::core {

namespace {

// Any characters but a line feed, a full stop, then Unicode word characters to
// the very end ($ must not match before a final line feed). The class spells
// out the Unicode word set: PCRE2's \w leaves out marks and joiners.
constexpr char kPattern[] = "^.*\\.([\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]+)$";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

const pcre2_code* extension_pattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF,
                      &error, &offset, nullptr));
  }();
  return code.get();
}

}  // namespace

std::optional<ImageRecord> ImageRecord::from_entry(std::string name, const JsonValue& value) {
  if (value.kind != JsonValue::Kind::String) return std::nullopt;
  const std::string& path = value.text;
  const pcre2_code* code = extension_pattern();
  if (code == nullptr) return std::nullopt;
  std::unique_ptr<pcre2_match_data, MatchDeleter> match(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!match) return std::nullopt;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0,
                             match.get(), nullptr);
  if (rc < 2) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  std::string format = path.substr(ovector[2], ovector[3] - ovector[2]);
  return ImageRecord{std::move(name), path, std::move(format)};
}

}  // namespace plotforge::core
