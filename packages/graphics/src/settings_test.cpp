#include "graphics/settings.hpp"

#include <gtest/gtest.h>

#include <core/log.hpp>

namespace plotforge::graphics {
namespace {

TEST(ParseBackend, MatchesTheLowerCasedNameExactly) {
  struct Case {
    const char* value;
    std::uint32_t backends;
  };
  for (Case c : {Case{"all", 126}, Case{"vulkan", 2}, Case{"metal", 4}, Case{"dx12", 8},
                 Case{"dx11", 16}, Case{"gl", 32}, Case{"webgpu", 64}, Case{"primary", 78},
                 Case{"secondary", 48}, Case{"METAL", 4}, Case{"Vulkan", 2}, Case{" metal", 78},
                 Case{"metal ", 78}, Case{"", 78}, Case{"opengl", 78}}) {
    SCOPED_TRACE(c.value);
    Settings settings = parse_backend(c.value);
    EXPECT_EQ(settings.backends, c.backends);
    EXPECT_EQ(settings.text_style, (TextStyle{11.2f, 1, 1}));
  }
}

TEST(ParseBackend, LogsUnknownNamesAtInfo) {
  // The logger writes to standard output; capture it.
  core::log::install(core::log::Filter::parse("info"), core::log::Style::Never);
  ::testing::internal::CaptureStdout();
  (void)parse_backend("Ünknown");
  (void)parse_backend("webgpu");
  (void)parse_backend("primary");
  std::string out = ::testing::internal::GetCapturedStdout();
  core::log::install(core::log::Filter::parse("off"), core::log::Style::Never);
  EXPECT_NE(out.find("graphics::settings] Unknown backend: ünknown.\n"), std::string::npos) << out;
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
