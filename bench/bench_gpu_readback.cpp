// One render's fixed cost on the GPU: a 1200x1200 canvas created, cleared in
// one pass, copied into its read-back buffer, waited for and unpadded; next to
// a memcpy of the 5.76 MB it returns.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <graphics/canvas.hpp>
#include <graphics/gpu/gpu.hpp>

namespace gpu = plotforge::graphics::gpu;
using namespace plotforge::graphics;

namespace {

// 1200*1200*4 = 5,760,000 bytes per read-back, the byte count both benchmarks report.
constexpr std::uint32_t kSide = 1200;

// Asks for a low-power Vulkan adapter and a device; if either is missing, dq stays empty, and the
// benchmark checks for that before running.
struct Context {
  std::optional<gpu::DeviceAndQueue> dq;
  Context() {
    auto instance = gpu::Instance::create({.backends = gpu::backend_bit::Vulkan});
    auto adapter = instance.request_adapter({.power_preference = gpu::PowerPreference::LowPower});
    if (!adapter) return;
    auto created = adapter->request_device({});
    if (created) dq.emplace(std::move(*created));
  }
};

void BM_CanvasClearAndReadBack(benchmark::State& state) {
  // Static, so the device is created once and outside every timed iteration.
  static Context context;
  if (!context.dq) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  gpu::Device& device = context.dq->device;
  gpu::Queue& queue = context.dq->queue;
  // Each iteration creates a new canvas and encoder, so their creation is part of the measured
  // cost.
  for (auto _ : state) {
    auto canvas = create_canvas(device, kSide, kSide);
    auto encoder = device.create_command_encoder({.label = "Command Encoder"});
    encoder
        .begin_render_pass({.label = "Render Pass: Clear",
                            .color_attachments = {{.view = &canvas->view,
                                                   .load_op = gpu::LoadOp::Clear,
                                                   .clear_value = {1, 1, 1, 1}}}})
        .end();
    // The encoder holding the clear pass is moved into read_back, which is why a new one is made
    // on every iteration.
    auto pixels = read_back(*canvas, device, queue, std::move(encoder));
    if (!pixels) {
      state.SkipWithError(to_string(pixels.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(pixels->data());
  }
  // std::int64_t keeps iterations*5,760,000 from overflowing 32 bits, which would happen after a
  // few hundred iterations.
  state.SetBytesProcessed(state.iterations() * std::int64_t{kSide} * kSide * 4);
}
// Real time counts the wait for the GPU, which CPU time would leave out.
BENCHMARK(BM_CanvasClearAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  std::vector<std::uint8_t> source(std::size_t{kSide} * kSide * 4, 0xFF);
  for (auto _ : state) {
    // The destination is allocated inside the loop, so allocation is part of each timed copy.
    std::vector<std::uint8_t> copy(source.size());
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(source.size()));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
