// Start-up of the full service with its GPU backend: every BACKEND value, and
// a machine whose Vulkan loader finds no driver.
#include "support/service.hpp"

#include <gtest/gtest.h>

namespace plotforge::testing {
namespace {

// This is the text expected in the output of every run that ends without a GPU adapter.
constexpr const char* kNoAdapter =
    "Graphics(\"Failed to acquire GPU Adapter, does this OS have access to a GPU?\")";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Case is ignored ("VULKAN"), but a leading space is not: " metal" is logged as unknown, with the
// space producing the double space after "backend:", and the service still listens.
TEST(GpuStartUp, BackendSetsWithVulkanListen) {
  for (const char* value : {"vulkan", "VULKAN", "all", "primary", " metal"}) {
    SCOPED_TRACE(value);
    Service s(Env{{"BACKEND", value}, {"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    ASSERT_TRUE(s.listening()) << s.output();
    bool unknown = std::string(value) == " metal";
    // The logger indents the message's later lines.
    EXPECT_EQ(contains(s.output(), "graphics::settings] Unknown backend:  metal.\n"), unknown)
        << s.output();
    EXPECT_EQ(contains(s.output(),
                       "Options: all, vulkan, metal, dx11, dx12, gl, primary, and secondary.\n"),
              unknown)
        << s.output();
  }
  // With BACKEND unset, no unknown-backend warning appears.
  Service unset(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"}});
  ASSERT_TRUE(unset.listening()) << unset.output();
  EXPECT_FALSE(contains(unset.output(), "Unknown backend")) << unset.output();
}

// Each of these values ends start-up with status 1 and the adapter message before "listening on"
// is ever printed.
TEST(GpuStartUp, BackendSetsWithoutVulkanEndWithTheAdapterMessage) {
  for (const char* value : {"metal", "dx12", "dx11", "gl", "webgpu", "secondary"}) {
    SCOPED_TRACE(value);
    Exit e = run_to_exit({{"BACKEND", value}, {"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(contains(e.out, kNoAdapter)) << e.out;
    EXPECT_FALSE(contains(e.out, "listening on")) << e.out;
  }
}

TEST(GpuStartUp, NoVulkanDriverEndsWithTheAdapterMessage) {
  // Both loader variables point at a missing file, so Vulkan finds no driver and start-up fails
  // the same way.
  Exit e = run_to_exit({{"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
                        {"VK_DRIVER_FILES", "/nonexistent/icd.json"},
                        {"ORVANE_GRAPHICS_PROTOCOL", "http"}});
  EXPECT_EQ(e.status, 1);
  EXPECT_TRUE(contains(e.out, kNoAdapter)) << e.out;
}

}  // namespace
}  // namespace plotforge::testing
