// What tests hand an instance to look inside the driver: a count of the host
// memory it allocates for our Vulkan objects, and faults to inject into the
// queue.
//
//   auto count = std::make_shared<gpu::HostAllocationCount>();
//   auto faults = std::make_shared<gpu::FaultInjection>();
//   auto instance = gpu::Instance::create({.host_allocations = count, .faults = faults});
//   ... count->live() before and after a sequence of renders ...
//   faults->arm(gpu::DeviceFault::LostAtWait);   // the next fence wait loses the device
#pragma once

#include <atomic>
#include <cstdint>

namespace plotforge::graphics::gpu {

// Live host allocations that the driver made through the instance's
// allocation callbacks: every Vulkan object the layer creates, and the
// instance and devices themselves, are created with them.
class HostAllocationCount {
 public:
  [[nodiscard]] std::int64_t live() const { return live_.load(); }
  [[nodiscard]] std::int64_t live_bytes() const { return live_bytes_.load(); }

  void allocated(std::uint64_t bytes) {
    live_.fetch_add(1);
    live_bytes_.fetch_add(static_cast<std::int64_t>(bytes));
  }
  void freed(std::uint64_t bytes) {
    live_.fetch_sub(1);
    live_bytes_.fetch_sub(static_cast<std::int64_t>(bytes));
  }

 private:
  std::atomic<std::int64_t> live_{0};
  std::atomic<std::int64_t> live_bytes_{0};
};

enum class DeviceFault : std::uint8_t {
  None,
  LostAtSubmit,  // the submit reports a lost device and runs nothing
  LostAtWait,    // the fence wait completes, then reports a lost device
  WaitTimeout,   // the fence wait completes, then reports that it ran out of time;
                 // the device stays hung: none of its work reads as finished again
};

// One armed fault, fired by the first submit or fence wait it fits (on any
// device of the instance) and then disarmed. A fault armed for the wait also
// holds back the queue's quick checks of finished work, so it fires at the
// next blocking poll however soon the GPU is done.
class FaultInjection {
 public:
  void arm(DeviceFault fault) { armed_.store(fault); }
  [[nodiscard]] bool armed(DeviceFault fault) const { return armed_.load() == fault; }
  // True, disarming it, when `fault` is the armed one.
  [[nodiscard]] bool fire(DeviceFault fault) {
    DeviceFault expected = fault;
    return armed_.compare_exchange_strong(expected, DeviceFault::None);
  }

  // Blocking fence waits begun on a device already taken for lost or hung,
  // each of which could last the whole bound again. None is expected: such a
  // device's work is only looked at.
  [[nodiscard]] std::int64_t waits_on_lost() const { return waits_on_lost_.load(); }
  void blocking_wait(bool device_lost) {
    if (device_lost) waits_on_lost_.fetch_add(1);
  }

 private:
  std::atomic<DeviceFault> armed_{DeviceFault::None};
  std::atomic<std::int64_t> waits_on_lost_{0};
};

}  // namespace plotforge::graphics::gpu
