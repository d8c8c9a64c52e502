#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "graphics/gpu/gpu.hpp"
#include "graphics/gpu/instrumentation.hpp"

namespace plotforge::graphics::gpu {
namespace {

// A fresh device per case: a lost one never comes back.
struct FaultyDevice {
  std::shared_ptr<FaultInjection> faults = std::make_shared<FaultInjection>();
  std::optional<DeviceAndQueue> gpu;

  FaultyDevice() {
    Instance instance = Instance::create({.backends = backend_bit::Vulkan, .faults = faults});
    auto adapter = instance.request_adapter({.power_preference = PowerPreference::LowPower});
    if (!adapter) return;
    auto created = adapter->request_device({});
    if (created) gpu.emplace(std::move(*created));
  }
};

struct Outcome {
  Expected<void> submitted;
  std::optional<Expected<void>> mapped;  // empty: the callback never ran
  std::uint32_t first_word = 0;          // read back when mapped
};

// Writes 7 into a buffer, copies it into a readable one, submits and maps.
Outcome copy_and_read(Device& device, Queue& queue) {
  auto source =
      device.create_buffer({.size = 16, .usage = buffer_usage::CopyDst | buffer_usage::CopySrc});
  auto out =
      device.create_buffer({.size = 16, .usage = buffer_usage::CopyDst | buffer_usage::MapRead});
  EXPECT_TRUE(source && out);
  const std::array<std::uint32_t, 4> sevens{7, 7, 7, 7};
  EXPECT_TRUE(queue.write_buffer(
      *source, 0, {reinterpret_cast<const std::uint8_t*>(sevens.data()), sizeof(sevens)}));
  auto encoder = device.create_command_encoder();
  encoder.copy_buffer_to_buffer(*source, 0, *out, 0, 16);
  auto commands = encoder.finish();
  EXPECT_TRUE(commands);
  Outcome outcome{queue.submit(std::move(*commands)), std::nullopt};
  if (!outcome.submitted) return outcome;
  out->map_async(MapMode::Read, [&](Expected<void> r) { outcome.mapped = std::move(r); });
  device.poll(Maintain::Wait);
  if (outcome.mapped && *outcome.mapped) {
    std::memcpy(&outcome.first_word, out->get_mapped_range().data(), 4);
    out->unmap();
  }
  return outcome;
}

TEST(DeviceLoss, ALostOrHungDeviceFailsTheWorkInFlightAndEverySubmitAfter) {
  struct Case {
    DeviceFault fault;
    bool submit_fails;    // else the mapping fails
    const char* because;  // in the DeviceLost message
  } cases[] = {
      {DeviceFault::LostAtSubmit, true, "lost at a queue submit"},
      {DeviceFault::LostAtWait, false, "lost while the queue waited"},
      {DeviceFault::WaitTimeout, false, "within 30 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    FaultyDevice d;
    ASSERT_TRUE(d.gpu) << "no Vulkan device";
    Device& device = d.gpu->device;
    Queue& queue = d.gpu->queue;
    // The armed fault waits for its moment: an undisturbed round first.
    Outcome healthy = copy_and_read(device, queue);
    ASSERT_TRUE(healthy.submitted && healthy.mapped && *healthy.mapped);
    EXPECT_EQ(healthy.first_word, 7u);
    EXPECT_FALSE(device.is_lost());

    d.faults->arm(c.fault);
    Outcome faulty = copy_and_read(device, queue);
    const Error* error = nullptr;
    if (c.submit_fails) {
      ASSERT_FALSE(faulty.submitted);
      error = &faulty.submitted.error();
    } else {
      ASSERT_TRUE(faulty.submitted);
      // Never a mapping that passes work of a lost device for finished.
      ASSERT_TRUE(faulty.mapped.has_value());
      ASSERT_FALSE(*faulty.mapped);
      error = &faulty.mapped->error();
    }
    EXPECT_EQ(error->kind, ErrorKind::DeviceLost);
    EXPECT_NE(error->message.find(c.because), std::string::npos) << error->message;
    EXPECT_TRUE(device.is_lost());

    Outcome after = copy_and_read(device, queue);
    ASSERT_FALSE(after.submitted);
    EXPECT_EQ(after.submitted.error().kind, ErrorKind::DeviceLost);
  }
}

// A device taken for lost or hung is never waited for again, neither by a
// later blocking poll nor when it is dropped: a hung GPU would hold each such
// wait for the whole bound. Work of a hung device that never finished stays
// in flight and is abandoned with the device.
TEST(DeviceLoss, ALostOrHungDeviceIsNeverWaitedForAgain) {
  struct Case {
    DeviceFault fault;
    bool work_finishes;  // a lost device's work is let go; a hung one's never reads as done
  } cases[] = {
      {DeviceFault::LostAtWait, true},
      {DeviceFault::WaitTimeout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    FaultyDevice d;
    ASSERT_TRUE(d.gpu) << "no Vulkan device";
    d.faults->arm(c.fault);
    Outcome faulty = copy_and_read(d.gpu->device, d.gpu->queue);
    ASSERT_TRUE(faulty.submitted);
    ASSERT_TRUE(faulty.mapped.has_value());
    ASSERT_FALSE(*faulty.mapped);
    ASSERT_TRUE(d.gpu->device.is_lost());

    EXPECT_EQ(d.gpu->device.poll(Maintain::Wait), c.work_finishes);
    d.gpu.reset();
    EXPECT_EQ(d.faults->waits_on_lost(), 0);
  }
}

}  // namespace
}  // namespace plotforge::graphics::gpu
