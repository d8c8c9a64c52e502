// A lost or hung device: the bounded fence wait, the submit, and the injected
// faults that stand in for both in tests.
#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {

void DeviceCore::mark_lost(std::string reason) {
  std::lock_guard lock(lost_mutex_);
  if (lost_.load()) return;  // the first cause is the one worth reporting
  lost_reason_ = std::move(reason);
  lost_.store(true);
}

Error DeviceCore::lost_error() const {
  std::lock_guard lock(lost_mutex_);
  return make_error(ErrorKind::DeviceLost, lost_reason_);
}

VkResult submit_commands(DeviceCore& core, const VkSubmitInfo& info, VkFence fence) {
  VkResult result = core.inject(DeviceFault::LostAtSubmit)
                        ? VK_ERROR_DEVICE_LOST
                        : vkQueueSubmit(core.queue, 1, &info, fence);
  if (result == VK_ERROR_DEVICE_LOST) core.mark_lost("the device was lost at a queue submit");
  return result;
}

VkResult wait_for_fence(DeviceCore& core, VkFence fence) {
  // A lost or hung device gets no second bounded wait: a hung GPU would hold
  // the caller (the GPU thread, with the Backend lock, when the backend is
  // rebuilt) for the whole bound again, once per submission still in flight.
  // Its work is only looked at, and what has not finished is abandoned by the
  // queue.
  if (core.is_lost()) {
    const VkResult status = fence_status(core, fence);
    return status == VK_NOT_READY ? VK_TIMEOUT : status;
  }
  // Tests count the blocking waits begun on a lost device here (none).
  if (core.faults) core.faults->blocking_wait(core.is_lost());
  const auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(kFenceTimeout);
  VkResult result =
      vkWaitForFences(core.device, 1, &fence, VK_TRUE, static_cast<std::uint64_t>(bound.count()));
  // Injected faults come after a real wait, so nothing is freed while the GPU
  // still uses it.
  if (result == VK_SUCCESS && core.inject(DeviceFault::LostAtWait)) result = VK_ERROR_DEVICE_LOST;
  if (result == VK_SUCCESS && core.inject(DeviceFault::WaitTimeout)) {
    core.injected_hang.store(true);
    result = VK_TIMEOUT;
  }
  if (result == VK_ERROR_DEVICE_LOST) {
    core.mark_lost("the device was lost while the queue waited for its work");
  } else if (result == VK_TIMEOUT) {
    core.mark_lost("the GPU did not finish its work within " +
                   std::to_string(kFenceTimeout.count()) + " s; the device is taken for hung");
  }
  return result;
}

VkResult fence_status(DeviceCore& core, VkFence fence) {
  if (core.fault_armed(DeviceFault::LostAtWait) || core.fault_armed(DeviceFault::WaitTimeout) ||
      core.injected_hang.load()) {
    return VK_NOT_READY;
  }
  VkResult result = vkGetFenceStatus(core.device, fence);
  if (result == VK_ERROR_DEVICE_LOST) {
    core.mark_lost("the device was lost while the queue checked its work");
  }
  return result;
}

}  // namespace plotforge::graphics::gpu
