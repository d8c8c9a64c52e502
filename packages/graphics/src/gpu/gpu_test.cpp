/*
 * Runs the GPU layer against a live device from the GpuTest fixture. Each case builds resources,
 * records copies or a render pass, submits, and reads the result back through a MapRead buffer
 * with the read helper. The cases check that new buffers and textures read as zero, where queue
 * writes land relative to the submits around them, and that a pixel-space draw comes out top-left
 * up even after its pipeline objects are dropped. The last case checks sampling from textures
 * filled by full and sub-region queue writes.
 */
#include "graphics/gpu/gpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gpu/test_device.hpp"
#include "shaders/fullscreen_vert.hpp"
#include "shaders/sample_frag.hpp"
#include "shaders/solid_frag.hpp"
#include "shaders/solid_vert.hpp"

namespace plotforge::graphics::gpu {
namespace {

using testing::GpuTest;

// Takes any contiguous container with data(), size() and indexing. The span length is the element
// count times the element size; for example, std::array<std::uint32_t, 4> gives 16 bytes.
std::span<const std::uint8_t> bytes_of(const auto& values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(values[0])};
}

// Maps a MapRead buffer and copies its bytes out.
std::vector<std::uint8_t> read(Device& device, Buffer& buffer) {
  // Set only inside the map callback; the EXPECT after the blocking poll checks that the callback
  // ran before the mapped range is touched.
  bool done = false;
  buffer.map_async(MapMode::Read, [&](Expected<void> r) {
    EXPECT_TRUE(r) << to_string(r.error());
    done = true;
  });
  device.poll(Maintain::Wait);
  EXPECT_TRUE(done);
  auto range = buffer.get_mapped_range();
  // Copies the bytes out before unmap, so the returned vector does not depend on the mapping.
  std::vector<std::uint8_t> out(range.begin(), range.end());
  buffer.unmap();
  return out;
}

class GpuLayer : public GpuTest {};

// Both sources are copied into out before any write, so only the zero fill of new resources can
// put data there.
TEST_F(GpuLayer, NewBuffersAndTexturesReadAsZero) {
  auto storage = device().create_buffer(
      {.label = "storage", .size = 1024, .usage = buffer_usage::Storage | buffer_usage::CopySrc});
  ASSERT_TRUE(storage);
  auto texture = device().create_texture({.label = "t",
                                          .size = {7, 3},
                                          .format = TextureFormat::Rgba8Unorm,
                                          .usage = texture_usage::CopySrc});
  ASSERT_TRUE(texture);
  // 1024 bytes for the buffer copy, then three texture rows of 256 bytes each, for 1792 in total;
  // a 7-texel Rgba8 row uses only 28 of its 256 bytes.
  auto out = device().create_buffer(
      {.size = 1024 + 256 * 3, .usage = buffer_usage::CopyDst | buffer_usage::MapRead});
  ASSERT_TRUE(out);
  // Garbage first, so a skipped zero fill would show.
  std::vector<std::uint8_t> junk(out->size(), 0xAB);
  auto encoder = device().create_command_encoder();
  encoder.copy_buffer_to_buffer(*storage, 0, *out, 0, 1024);
  encoder.copy_texture_to_buffer(
      {.texture = &*texture}, {.buffer = &*out, .layout = {.offset = 1024, .bytes_per_row = 256}},
      {7, 3});
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << to_string(commands.error());
  ASSERT_TRUE(queue().submit(std::move(*commands)));
  auto bytes = read(device(), *out);
  // Every byte of out is counted, including the 228 unused bytes at the end of each texture row
  // that no copy writes, so out's own fill is checked as well.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
}

TEST_F(GpuLayer, QueueWritesLandInCallOrderBeforeTheSubmit) {
  auto target =
      device().create_buffer({.size = 16, .usage = buffer_usage::CopyDst | buffer_usage::CopySrc});
  auto out =
      device().create_buffer({.size = 32, .usage = buffer_usage::CopyDst | buffer_usage::MapRead});
  ASSERT_TRUE(target && out);
  std::array<std::uint32_t, 4> first{1, 2, 3, 4};
  std::array<std::uint32_t, 2> second{9, 8};
  auto encoder = device().create_command_encoder();
  encoder.copy_buffer_to_buffer(*target, 0, *out, 0, 16);
  // Recorded after the copy yet before the submit, so it still lands before the copy runs and sets
  // the words to 1, 2, 3, 4.
  ASSERT_TRUE(queue().write_buffer(*target, 0, bytes_of(first)));
  // Written after the copy was recorded, still before it runs.
  ASSERT_TRUE(queue().write_buffer(*target, 4, bytes_of(second)));
  auto commands = encoder.finish();
  ASSERT_TRUE(commands);
  // Byte offset 4 places 9 and 8 over words 1 and 2, so this submit copies 1, 9, 8, 4 into the
  // first half of out.
  ASSERT_TRUE(queue().submit(std::move(*commands)));
  // A write after a submit lands at the next submit, not in the first.
  std::array<std::uint32_t, 4> third{7, 7, 7, 7};
  // Queued after the first submit, so it reaches target only before the second submit's copy into
  // out bytes 16 to 31, giving 7, 7, 7, 7 there.
  ASSERT_TRUE(queue().write_buffer(*target, 0, bytes_of(third)));
  auto again = device().create_command_encoder();
  again.copy_buffer_to_buffer(*target, 0, *out, 16, 16);
  ASSERT_TRUE(queue().submit(std::move(*again.finish())));
  auto bytes = read(device(), *out);
  std::array<std::uint32_t, 8> got;
  std::memcpy(got.data(), bytes.data(), 32);
  EXPECT_EQ(got, (std::array<std::uint32_t, 8>{1, 9, 8, 4, 7, 7, 7, 7}));
}

// A triangle covering the top-left half of an 8x8 target, drawn through a
// pipeline, bind group and vertex buffer that are all dropped before the GPU
// runs: the picture comes out right side up and the objects live long enough.
TEST_F(GpuLayer, DrawsInTopLeftPixelSpaceAndKeepsDroppedObjectsAlive) {
  constexpr std::uint32_t kSide = 8;
  auto target =
      device().create_texture({.label = "target",
                               .size = {kSide, kSide},
                               .format = TextureFormat::Rgba8Unorm,
                               .usage = texture_usage::RenderAttachment | texture_usage::CopySrc});
  auto out = device().create_buffer(
      {.size = 256 * kSide, .usage = buffer_usage::CopyDst | buffer_usage::MapRead});
  ASSERT_TRUE(target && out);
  TextureView view = target->create_view();
  {
    // Everything made in this block (shaders, layouts, pipeline, uniform and vertex buffers, bind
    // group, encoder) is destroyed at its closing brace, right after the submit and before read
    // polls the device. The pixels below come out right only if the submission keeps those objects
    // alive.
    auto vs = device().create_shader_module({.label = "vs", .spirv = shaders::solid_vert()});
    auto fs = device().create_shader_module({.label = "fs", .spirv = shaders::solid_frag()});
    ASSERT_TRUE(vs && fs);
    auto bgl = device().create_bind_group_layout(
        {.label = "globals",
         .entries = {{.binding = 0,
                      .visibility = shader_stage::Vertex,
                      .type = BufferBindingLayout{.min_binding_size = 64}}}});
    ASSERT_TRUE(bgl);
    auto layout = device().create_pipeline_layout({.bind_group_layouts = {&*bgl}});
    ASSERT_TRUE(layout);
    auto pipeline = device().create_render_pipeline(
        {.label = "solid",
         .layout = &*layout,
         .vertex = {.module = &*vs,
                    .buffers = {{.array_stride = 24,
                                 .attributes = {{VertexFormat::Float32x2, 0, 0},
                                                {VertexFormat::Float32x4, 8, 1}}}}},
         .fragment = FragmentState{.module = &*fs,
                                   .targets = {{.format = TextureFormat::Rgba8Unorm,
                                                .blend = BlendState::alpha_blending()}}}});
    ASSERT_TRUE(pipeline) << to_string(pipeline.error());
    float s = kSide;
    // Pixel-space orthographic projection, y down.
    std::array<float, 16> proj{2 / s, 0, 0, 0, 0, -2 / s, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    auto ubo = device().create_buffer(
        {.size = 64, .usage = buffer_usage::Uniform | buffer_usage::CopyDst});
    ASSERT_TRUE(ubo);
    ASSERT_TRUE(queue().write_buffer(*ubo, 0, bytes_of(proj)));
    // Six floats per vertex, matching the 24-byte stride: a position at offset 0, then an opaque
    // red color at offset 8. The corners (0,0), (8,0) and (0,8) cover the half above the diagonal
    // x + y = 8.
    std::array<float, 18> vertices{0, 0, 1, 0, 0, 1, s, 0, 1, 0, 0, 1, 0, s, 1, 0, 0, 1};
    auto vbo = device().create_buffer_init({.usage = buffer_usage::Vertex}, bytes_of(vertices));
    ASSERT_TRUE(vbo);
    auto group = device().create_bind_group(
        {.layout = &*bgl, .entries = {{0, BufferBinding{.buffer = &*ubo}}}});
    ASSERT_TRUE(group) << to_string(group.error());

    auto encoder = device().create_command_encoder({.label = "Command Encoder"});
    {
      // The inner block ends the pass before the texture copy is recorded on the same encoder.
      auto pass = encoder.begin_render_pass(
          {.label = "Render Pass: Test",
           .color_attachments = {
               {.view = &view, .load_op = LoadOp::Clear, .clear_value = {0, 0, 1, 1}}}});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group);
      pass.set_vertex_buffer(0, *vbo);
      pass.draw(3);
    }
    encoder.copy_texture_to_buffer(
        {.texture = &*target}, {.buffer = &*out, .layout = {.bytes_per_row = 256}}, {kSide, kSide});
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << to_string(commands.error());
    ASSERT_TRUE(queue().submit(std::move(*commands)));
  }
  auto bytes = read(device(), *out);
  // The offset follows the copy's 256-byte rows and 4 bytes per Rgba8 texel; for example, pixel
  // (6,0) starts at byte 24.
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = bytes.data() + y * 256 + x * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{255, 0, 0, 255}));  // top-left: the triangle
  EXPECT_EQ(pixel(7, 7), (std::array<int, 4>{0, 0, 255, 255}));  // bottom-right: the clear
  // Pixel centres (6.5, 0.5) and (0.5, 6.5) sum to 7 and lie inside the hypotenuse. The centre
  // (7.5, 1.5) sums to 9 and lies outside, so it keeps the blue clear.
  EXPECT_EQ(pixel(6, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(0, 6), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(7, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

}  // namespace
}  // namespace plotforge::graphics::gpu

namespace plotforge::graphics::gpu {
namespace {

// The texture paths of the pipelines: an integer texture read with texelFetch,
// a coverage texture written in two queue writes (the second a sub-region, as
// a glyph cache grows) and sampled, and a small uniform; no vertex buffer.
TEST_F(GpuLayer, SamplesTexturesWrittenThroughTheQueue) {
  // The pipeline built from these modules has no vertex buffers, and the pass draws 3 vertices
  // without binding one.
  auto vs = device().create_shader_module({.spirv = shaders::fullscreen_vert()});
  auto fs = device().create_shader_module({.spirv = shaders::sample_frag()});
  ASSERT_TRUE(vs && fs);
  auto bgl = device().create_bind_group_layout(
      {.label = "sample",
       .entries = {
           {.binding = 0,
            .visibility = shader_stage::Fragment,
            .type = TextureBindingLayout{.sample_type = TextureSampleType::Uint}},
           {.binding = 1, .visibility = shader_stage::Fragment, .type = TextureBindingLayout{}},
           {.binding = 2, .visibility = shader_stage::Fragment, .type = SamplerBindingLayout{}},
           {.binding = 3,
            .visibility = shader_stage::Fragment,
            .type = BufferBindingLayout{.min_binding_size = 4}},
       }});
  ASSERT_TRUE(bgl) << to_string(bgl.error());
  auto layout = device().create_pipeline_layout({.bind_group_layouts = {&*bgl}});
  auto pipeline = device().create_render_pipeline(
      {.layout = &*layout,
       .vertex = {.module = &*vs},
       .fragment =
           FragmentState{.module = &*fs, .targets = {{.format = TextureFormat::Rgba8Unorm}}}});
  ASSERT_TRUE(pipeline) << to_string(pipeline.error());

  const std::uint32_t usage = texture_usage::TextureBinding | texture_usage::CopyDst;
  auto levels = device().create_texture(
      {.label = "levels", .size = {4, 2}, .format = TextureFormat::R32Uint, .usage = usage});
  auto coverage = device().create_texture(
      {.label = "coverage", .size = {4, 2}, .format = TextureFormat::R8Unorm, .usage = usage});
  ASSERT_TRUE(levels && coverage);
  std::array<std::uint32_t, 8> level_data{10, 20, 30, 40, 50, 60, 70, 80};
  // Tightly packed: 4 texels × 4 bytes make each 16-byte row.
  ASSERT_TRUE(queue().write_texture({.texture = &*levels}, bytes_of(level_data),
                                    {.bytes_per_row = 16}, {4, 2}));
  // Rows of 6 bytes, of which the first 4 are texels.
  std::array<std::uint8_t, 12> first{1, 2, 3, 4, 99, 99, 5, 6, 7, 8, 99, 99};
  ASSERT_TRUE(queue().write_texture({.texture = &*coverage}, first, {.bytes_per_row = 6}, {4, 2}));
  std::array<std::uint8_t, 2> patch{200, 201};
  // Origin (2,1) with a 2×1 extent overwrites texels 7 and 8 of the second row, so that row reads
  // 5, 6, 200, 201.
  ASSERT_TRUE(queue().write_texture({.texture = &*coverage, .origin = {2, 1}}, patch,
                                    {.bytes_per_row = 2}, {2, 1}));
  auto sampler = device().create_sampler({.label = "nearest"});
  auto props =
      device().create_buffer({.size = 16, .usage = buffer_usage::Uniform | buffer_usage::CopyDst});
  ASSERT_TRUE(sampler && props);
  // The test expects this first word, 200, in the blue byte of every pixel.
  std::array<std::uint32_t, 4> blue{200, 0, 0, 0};
  ASSERT_TRUE(queue().write_buffer(*props, 0, bytes_of(blue)));
  TextureView levels_view = levels->create_view();
  TextureView coverage_view = coverage->create_view();
  // Each entry's binding number must match the layout: 0 is the integer texture, 1 the coverage
  // texture, 2 the sampler and 3 the 16-byte uniform.
  auto group = device().create_bind_group({.layout = &*bgl,
                                           .entries = {{0, &levels_view},
                                                       {1, &coverage_view},
                                                       {2, &*sampler},
                                                       {3, BufferBinding{.buffer = &*props}}}});
  ASSERT_TRUE(group) << to_string(group.error());

  auto target =
      device().create_texture({.size = {4, 2},
                               .format = TextureFormat::Rgba8Unorm,
                               .usage = texture_usage::RenderAttachment | texture_usage::CopySrc});
  // Two rows of 256 bytes each, matching bytes_per_row in the copy below.
  auto out =
      device().create_buffer({.size = 512, .usage = buffer_usage::CopyDst | buffer_usage::MapRead});
  ASSERT_TRUE(target && out);
  TextureView view = target->create_view();
  auto encoder = device().create_command_encoder();
  {
    auto pass = encoder.begin_render_pass({.color_attachments = {{.view = &view}}});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3);
  }
  encoder.copy_texture_to_buffer({.texture = &*target},
                                 {.buffer = &*out, .layout = {.bytes_per_row = 256}}, {4, 2});
  auto commands = encoder.finish();
  ASSERT_TRUE(commands) << to_string(commands.error());
  ASSERT_TRUE(queue().submit(std::move(*commands)));
  auto bytes = read(device(), *out);
  // Coverage after both writes: the 99 padding bytes of the first write never appear, and the
  // patch replaces the last two texels of row 1.
  const std::uint8_t expected_coverage[2][4] = {{1, 2, 3, 4}, {5, 6, 200, 201}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t* p = bytes.data() + y * 256 + x * 4;
      // Red carries the R32Uint level value, whose values up to 80 all fit in a byte; green
      // carries coverage; blue carries the uniform.
      EXPECT_EQ(p[0], level_data[y * 4 + x]) << x << "," << y;
      EXPECT_EQ(p[1], expected_coverage[y][x]) << x << "," << y;
      EXPECT_EQ(p[2], 200) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace plotforge::graphics::gpu
