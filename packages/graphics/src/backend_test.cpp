/*
 * Runs create_backend with validation on for every BACKEND value, checking limits, text style and
 * fonts where it starts and the adapter message where it does not.
 */
#include "graphics/backend.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace plotforge::graphics {
namespace {

// Every BACKEND value: the sets that hold the Vulkan bit find this machine's
// device, the others find no adapter and give the start-up message.
TEST(CreateBackend, EachBackendValueStartsOrReportsTheMissingAdapter) {
  struct Case {
    const char* value;
    bool starts;
  };
  // The lock guards messages in case the validation callback is called from another thread.
  std::mutex mutex;
  std::vector<std::string> messages;
  BackendOptions options{.validation = true, .on_validation_message = [&](std::string_view m) {
                           std::lock_guard lock(mutex);
                           messages.emplace_back(m);
                         }};
  // "unknown" and "" start because parse_backend falls back to the primary set, which holds Vulkan
  // here.
  for (Case c :
       {Case{"all", true}, Case{"vulkan", true}, Case{"primary", true}, Case{"VULKAN", true},
        Case{"unknown", true}, Case{"", true}, Case{"metal", false}, Case{"dx12", false},
        Case{"dx11", false}, Case{"gl", false}, Case{"webgpu", false}, Case{"secondary", false}}) {
    SCOPED_TRACE(c.value);
    auto backend = create_backend(parse_backend(c.value), options);
    if (c.starts) {
      ASSERT_TRUE(backend) << debug_string(backend.error());
      EXPECT_EQ(backend->device.limits().max_texture_dimension_2d, 8192u);
      EXPECT_EQ(backend->device.limits().max_buffer_size, 1ull << 28);
      EXPECT_EQ(backend->render_settings.text_style, (TextStyle{11.2f, 1, 1}));
      EXPECT_EQ(backend->fonts[7].name, "Fira Sans Light");
    } else {
      ASSERT_FALSE(backend);
      EXPECT_EQ(debug_string(backend.error()),
                "Graphics(\"Failed to acquire GPU Adapter, does this OS have access to a GPU?\")");
    }
  }
  // Validation messages from any case are reported once all cases have run, so a case that
  // triggers one still finishes.
  for (const std::string& m : messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
}  // namespace plotforge::graphics
