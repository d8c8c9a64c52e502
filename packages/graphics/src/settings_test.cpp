/*
 * Checks parse_backend across the known names, case variants, near misses and the empty string.
 * Every unknown case falls back to the primary set with an unchanged default text style. The
 * logging test captures what an unknown name writes at info level.
 */
#include "graphics/settings.hpp"

#include <string>

#include <gtest/gtest.h>

#include <core/log.hpp>

#include "graphics/gpu/types.hpp"

namespace plotforge::graphics {
namespace {

namespace bit = gpu::backend_bit;

constexpr std::uint32_t kAll =
    bit::Vulkan | bit::Metal | bit::Dx12 | bit::Dx11 | bit::Gl | bit::BrowserWebGpu;
constexpr std::uint32_t kPrimary = bit::Vulkan | bit::Metal | bit::Dx12 | bit::BrowserWebGpu;

TEST(ParseBackend, MatchesTheLowerCasedNameExactly) {
  struct Case {
    const char* value;
    std::uint32_t backends;
  };
  for (Case c :
       {Case{"all", kAll}, Case{"vulkan", bit::Vulkan}, Case{"metal", bit::Metal},
        Case{"dx12", bit::Dx12}, Case{"dx11", bit::Dx11}, Case{"gl", bit::Gl},
        Case{"webgpu", bit::BrowserWebGpu}, Case{"primary", kPrimary},
        Case{"secondary", bit::Gl | bit::Dx11}, Case{"METAL", bit::Metal},
        Case{"Vulkan", bit::Vulkan},
        // Full Unicode lower-casing: the Kelvin sign is a "k".
        Case{"VUL\u212AAN", bit::Vulkan}, Case{"\u212Aulkan", kPrimary}, Case{" metal", kPrimary},
        Case{"metal ", kPrimary}, Case{"", kPrimary}, Case{"opengl", kPrimary}}) {
    SCOPED_TRACE(c.value);
    Settings settings = parse_backend(c.value);
    EXPECT_EQ(settings.backends, c.backends);
    // parse_backend never changes the default text style.
    EXPECT_EQ(settings.text_style, (TextStyle{11.2f, 1, 1}));
  }
}

TEST(ParseBackend, LogsUnknownNamesAtInfo) {
  std::string out;
  // Every log line goes into out until logging is switched off below.
  core::log::install(core::log::Filter::parse("info"), core::log::Style::Never,
                     [&](std::string_view line) { out += line; });
  (void)parse_backend("\u00DCnknown \u0391");
  (void)parse_backend("webgpu");
  (void)parse_backend("primary");
  core::log::install(core::log::Filter::parse("off"), core::log::Style::Never);
  EXPECT_NE(out.find("graphics::settings] Unknown backend: \u00FCnknown \u03B1.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Options: all, vulkan, metal, dx11, dx12, gl, primary, and secondary."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Choosing default: primary"), std::string::npos) << out;
  // Only the unknown name logs; webgpu is accepted although the message omits it.
  EXPECT_EQ(out.find("Unknown backend: webgpu"), std::string::npos);
  EXPECT_EQ(out.find("Unknown backend: primary"), std::string::npos);
}

}  // namespace
}  // namespace plotforge::graphics
