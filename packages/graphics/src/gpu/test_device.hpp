// Test helper: a Vulkan device with the validation layer on, failing the test
// on any message it reports.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "graphics/gpu/gpu.hpp"

namespace plotforge::graphics::gpu::testing {

// Collects the validation messages from the callback. The mutex keeps add and TearDown's reading
// from overlapping.
struct ValidationLog {
  std::mutex mutex;
  std::vector<std::string> messages;
  void add(std::string_view text) {
    std::lock_guard lock(mutex);
    messages.emplace_back(text);
  }
};

// SetUp builds a Vulkan device with validation on, and TearDown reports each collected message as
// a test failure.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<ValidationLog>();
    // The callback holds its own shared_ptr, so the log stays valid for as long as the callback is
    // kept.
    auto log = log_;
    Instance instance = Instance::create(
        {.backends = backend_bit::Vulkan,
         .validation = true,
         .on_validation_message = [log](std::string_view text) { log->add(text); }});
    // A failed ASSERT in SetUp stops the test before its body runs.
    ASSERT_TRUE(instance.validation_enabled()) << "the Khronos validation layer is not installed";
    auto adapter = instance.request_adapter({.power_preference = PowerPreference::LowPower});
    ASSERT_TRUE(adapter.has_value()) << "no Vulkan adapter";
    auto created = adapter->request_device({});
    ASSERT_TRUE(created) << to_string(created.error());
    device_.emplace(std::move(created->device));
    queue_.emplace(std::move(created->queue));
  }

  void TearDown() override {
    // Waits for work in flight first, so that messages it triggers reach the log before it is
    // read.
    if (device_) device_->poll(Maintain::Wait);
    // The queue is destroyed before the device, and both go before the log is checked, so teardown
    // messages are counted.
    queue_.reset();
    device_.reset();
    std::lock_guard lock(log_->mutex);
    for (const std::string& message : log_->messages) ADD_FAILURE() << "validation: " << message;
  }

  Device& device() { return *device_; }
  Queue& queue() { return *queue_; }

 private:
  std::shared_ptr<ValidationLog> log_;
  std::optional<Device> device_;
  std::optional<Queue> queue_;
};

// A device of the Null backend: validates, executes nothing.
inline DeviceAndQueue null_device() {
  // Only the Null backend is requested, so no GPU is involved.
  Instance instance = Instance::create({.backends = backend_bit::Null});
  auto adapter = instance.request_adapter({});
  auto created = adapter->request_device({});
  return std::move(*created);
}

}  // namespace plotforge::graphics::gpu::testing
