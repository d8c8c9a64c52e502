// The Backend over many renders: nothing left behind per render, and a lost
// device replaced by a working one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <core/log.hpp>
#include <core/palette.hpp>

#include "graphics/backend.hpp"
#include "graphics/gpu/instrumentation.hpp"
#include "graphics/render.hpp"

namespace plotforge::graphics {
namespace {

core::SharedAxis linear_axis(std::uint8_t vertical) {
  core::AxisScale axis;
  for (int i = 0; i < 16; ++i) axis.values.push_back(i * 64.0);
  axis.max = 1024;
  axis.vertical = vertical;
  return std::make_shared<core::AxisScale>(axis);
}

// A 64 x 64 plot of a 16 x 16 histogram (16 bins for a univariate one) at
// scale 1 with both axes and their labels: every pipeline runs.
core::Graph small_graph(std::uint8_t plot_type) {
  const bool univariate = plot_type == 3;
  std::vector<float> values(univariate ? 16 : 256);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7);
  auto histogram = core::Histogram::create(std::move(values), 16, false);
  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = style.height = 64;
  style.scale = 1;
  style.plot_offset = 1 + 40;
  style.plot_type = plot_type;
  if (plot_type == 4) style.contour_levels = 5;
  core::Graph graph;
  graph.x_axis = linear_axis(0);
  graph.y_axis = linear_axis(1);
  graph.layers.push_back(
      core::PlotLayer::make(std::make_shared<core::LockedHistogram>(std::move(*histogram)),
                            graph.x_axis, graph.y_axis, style));
  graph.scale = 1;
  graph.bin_divisor = 16;
  graph.show_axes = true;
  return graph;
}

// Anonymous executable mappings: code the driver compiled at run time.
int executable_mappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    if (perms.size() > 2 && perms[2] == 'x' && path.empty()) ++count;
  }
  return count;
}

// Every Vulkan object a render makes is destroyed again, and the driver keeps
// no code compiled for one render: after a warm-up that creates whatever is
// kept for good (pipelines, glyph cache, pooled command buffers and staging),
// rounds of the same renders end where they started.
TEST(BackendLifecycle, RendersLeaveNoVulkanObjectOrDriverCodeBehind) {
  auto count = std::make_shared<gpu::HostAllocationCount>();
  auto backend = create_backend(parse_backend("vulkan"), {.host_allocations = count});
  ASSERT_TRUE(backend) << debug_string(backend.error());
  std::vector<core::Graph> graphs;
  for (std::uint8_t type = 0; type <= 4; ++type) graphs.push_back(small_graph(type));
  auto round = [&] {
    for (const core::Graph& graph : graphs) {
      auto pixels = render_graph(*backend, graph);
      ASSERT_TRUE(pixels) << debug_string(pixels.error());
    }
  };
  round();
  round();
  const std::int64_t live = count->live();
  const int mappings = executable_mappings();
  EXPECT_GT(live, 0) << "the driver allocated nothing through the callbacks";
  for (int i = 0; i < 6; ++i) round();
  // The driver's queue thread frees an allocation of its own now and then
  // just after the fence signals; a leak per render would add 30.
  EXPECT_NEAR(count->live(), live, 2);
  EXPECT_EQ(executable_mappings(), mappings);
}

TEST(BackendLifecycle, ALostDeviceFailsItsRenderAndTheNextRenderGetsANewDevice) {
  struct Case {
    gpu::DeviceFault fault;
    GraphicsError::Kind kind;
    const char* text;
  } cases[] = {
      {gpu::DeviceFault::LostAtSubmit, GraphicsError::Kind::Graphics,
       "Graphics Error: DeviceLost: the device was lost at a queue submit"},
      {gpu::DeviceFault::LostAtWait, GraphicsError::Kind::Async,
       "Async Error: DeviceLost: the device was lost while the queue waited for its work"},
      {gpu::DeviceFault::WaitTimeout, GraphicsError::Kind::Async,
       "Async Error: DeviceLost: the GPU did not finish its work within 30 s; the device is "
       "taken for hung"},
  };
  core::log::install(core::log::Filter::parse("error"), core::log::Style::Never);
  const core::Graph graph = small_graph(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto faults = std::make_shared<gpu::FaultInjection>();
    auto backend = create_backend(parse_backend("vulkan"), {.faults = faults});
    ASSERT_TRUE(backend) << debug_string(backend.error());
    auto healthy = render_graph(*backend, graph);
    ASSERT_TRUE(healthy) << debug_string(healthy.error());

    faults->arm(c.fault);
    ::testing::internal::CaptureStdout();
    auto lost = render_graph(*backend, graph);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, c.kind);
    EXPECT_EQ(to_string(lost.error()), c.text);
    EXPECT_NE(logged.find("ERROR graphics::render] GPU device lost"), std::string::npos) << logged;
    EXPECT_TRUE(backend->device.is_lost());

    // The rebuild lets go of the old device's work without waiting for it
    // again: after a hang that wait would hold the Backend for another 30 s.
    auto again = render_graph(*backend, graph);
    ASSERT_TRUE(again) << debug_string(again.error());
    EXPECT_FALSE(backend->device.is_lost());
    EXPECT_EQ(*again, *healthy);
    EXPECT_EQ(faults->waits_on_lost(), 0);
  }
}

}  // namespace
}  // namespace plotforge::graphics
