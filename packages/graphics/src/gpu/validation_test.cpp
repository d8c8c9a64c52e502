// Misuses caught before any Vulkan call, each with its named error. These run
// on the Null backend, which validates exactly as the Vulkan one does.
#include "graphics/gpu/gpu.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "gpu/test_device.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Each Fixture owns a fresh Null device and queue. The helpers dereference the creation result, so
// cases pass them only descriptors meant to succeed and keep the failing call in the case itself.
struct Fixture {
  DeviceAndQueue dq = testing::null_device();
  // These references bind to members of dq, which is declared first and so is built before them;
  // reordering the members would bind them to an unbuilt object.
  Device& device = dq.device;
  Queue& queue = dq.queue;
  // A valid buffer labelled "b" of the given size and usage flags.
  Buffer buffer(std::uint64_t size, std::uint32_t usage) {
    return *device.create_buffer({.label = "b", .size = size, .usage = usage});
  }
  // A valid texture labelled "t"; the format defaults to Rgba8Unorm, which pipeline_for below also
  // uses as its colour target.
  Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t usage,
                  TextureFormat format = TextureFormat::Rgba8Unorm) {
    return *device.create_texture({.label = "t", .size = {w, h}, .format = format, .usage = usage});
  }
};

// Returns the error kind of a result expected to fail. If the call wrongly succeeds, the test is
// marked failed here and Internal is returned, which no case expects, so the case's own comparison
// fails too.
template <class T>
ErrorKind kind_of(const Expected<T>& result) {
  EXPECT_FALSE(result);
  return result ? ErrorKind::Internal : result.error().kind;
}

// Every misuse here fails at the creating or writing call itself, so each case returns the kind
// straight from that call's result.
TEST(Validation, CreationMisusesHaveNamedErrors) {
  Fixture f;
  using namespace buffer_usage;
  // One named misuse: run makes the failing call and reports its kind, and expected is the kind it
  // must produce.
  struct Case {
    const char* name;
    std::function<ErrorKind()> run;
    ErrorKind expected;
  };
  // All lambdas capture the one Fixture by reference. The 2^28 case adds 4 rather than 1 so that
  // the size stays a multiple of 4 and only the size limit can be the reason for the failure.
  std::vector<Case> cases = {
      {"buffer without usage", [&] { return kind_of(f.device.create_buffer({.size = 4})); },
       ErrorKind::InvalidUsage},
      {"MapRead with Vertex",
       [&] { return kind_of(f.device.create_buffer({.size = 4, .usage = MapRead | Vertex})); },
       ErrorKind::InvalidUsage},
      {"buffer above 2^28",
       [&] { return kind_of(f.device.create_buffer({.size = (1ull << 28) + 4, .usage = Vertex})); },
       ErrorKind::LimitExceeded},
      {"mapped at creation, odd size",
       [&] {
         // A size of 6 is rejected as Unaligned when mapped at creation, while the other cases
         // create 4-byte buffers without error.
         return kind_of(
             f.device.create_buffer({.size = 6, .usage = Vertex, .mapped_at_creation = true}));
       },
       ErrorKind::Unaligned},
      {"texture side 0",
       [&] {
         // A width of 0 with a valid height and format isolates the zero-size check.
         return kind_of(f.device.create_texture(
             {.size = {0, 4}, .format = TextureFormat::R8Unorm, .usage = texture_usage::CopyDst}));
       },
       ErrorKind::ZeroSize},
      {"texture side 8193",
       [&] {
         // 8193 is one past 8192 and the height 4 is valid, so only the side limit is exceeded.
         return kind_of(f.device.create_texture({.size = {8193, 4},
                                                 .format = TextureFormat::R8Unorm,
                                                 .usage = texture_usage::CopyDst}));
       },
       ErrorKind::LimitExceeded},
      {"texture without format",
       [&] {
         // No format is given, so the descriptor keeps its default format, which creation rejects
         // as FormatMismatch.
         return kind_of(f.device.create_texture({.size = {4, 4}, .usage = texture_usage::CopyDst}));
       },
       ErrorKind::FormatMismatch},
      {"other view format",
       [&] {
         // The single extra view format, Rgba8Unorm, differs from the texture's R8Unorm, which
         // creation rejects.
         return kind_of(f.device.create_texture({.size = {4, 4},
                                                 .format = TextureFormat::R8Unorm,
                                                 .usage = texture_usage::CopyDst,
                                                 .view_formats = {TextureFormat::Rgba8Unorm}}));
       },
       ErrorKind::FormatMismatch},
      {"shader not SPIR-V",
       [&] {
         // static gives the words storage that lasts past the call. These three words fail the
         // module check, unlike the one-word module used further down.
         static const std::uint32_t words[] = {1, 2, 3};
         return kind_of(f.device.create_shader_module({.spirv = words}));
       },
       ErrorKind::InvalidShader},
      {"layout binding twice",
       [&] {
         // Two entries share binding 1. Their differing visibilities show that the duplicate is
         // caught on the number alone.
         return kind_of(f.device.create_bind_group_layout(
             {.entries = {{.binding = 1, .visibility = shader_stage::Vertex},
                          {.binding = 1, .visibility = shader_stage::Fragment}}}));
       },
       ErrorKind::DuplicateBinding},
      {"uniform binding below its minimum size",
       [&] {
         // The layout demands 64 bytes at binding 0, but the bound buffer below has only 32.
         auto layout = *f.device.create_bind_group_layout(
             {.entries = {{.binding = 0,
                           .visibility = shader_stage::Vertex,
                           .type = BufferBindingLayout{.min_binding_size = 64}}}});
         Buffer small = f.buffer(32, Uniform);
         return kind_of(f.device.create_bind_group(
             {.layout = &layout, .entries = {{0, BufferBinding{.buffer = &small}}}}));
       },
       ErrorKind::BindingMismatch},
      {"storage binding of a uniform buffer",
       [&] {
         // The slot is ReadOnlyStorage, but the buffer was created with Uniform usage only, so the
         // kind is MissingUsage rather than a mismatch.
         auto layout = *f.device.create_bind_group_layout(
             {.entries = {
                  {.binding = 0,
                   .visibility = shader_stage::Vertex,
                   .type = BufferBindingLayout{.type = BufferBindingType::ReadOnlyStorage}}}});
         Buffer uniform = f.buffer(64, Uniform);
         return kind_of(f.device.create_bind_group(
             {.layout = &layout, .entries = {{0, BufferBinding{.buffer = &uniform}}}}));
       },
       ErrorKind::MissingUsage},
      {"float texture in a uint slot",
       [&] {
         // The slot asks for Uint samples, while the default Rgba8Unorm texture below is the float
         // texture the case name refers to.
         auto layout = *f.device.create_bind_group_layout(
             {.entries = {{.binding = 0,
                           .visibility = shader_stage::Fragment,
                           .type = TextureBindingLayout{.sample_type = TextureSampleType::Uint}}}});
         TextureView view = f.texture(4, 4, texture_usage::TextureBinding).create_view();
         return kind_of(f.device.create_bind_group({.layout = &layout, .entries = {{0, &view}}}));
       },
       ErrorKind::BindingMismatch},
      {"bind group missing an entry",
       [&] {
         // The layout declares bindings 0 and 1, but the group below supplies only 0, so the
         // missing 1 is a BindingMismatch.
         auto layout = *f.device.create_bind_group_layout(
             {.entries = {{.binding = 0, .visibility = shader_stage::Vertex},
                          {.binding = 1, .visibility = shader_stage::Vertex}}});
         Buffer uniform = f.buffer(64, Uniform);
         return kind_of(f.device.create_bind_group(
             {.layout = &layout, .entries = {{0, BufferBinding{.buffer = &uniform}}}}));
       },
       ErrorKind::BindingMismatch},
      {"attribute past the stride",
       [&] {
         // This one-word module passes the module check, so the only fault left for the pipeline
         // check is the vertex layout.
         static const std::uint32_t words[] = {0x07230203};
         auto module = *f.device.create_shader_module({.spirv = words});
         // An empty pipeline layout, so bind groups play no part in this check.
         auto layout = *f.device.create_pipeline_layout({});
         // Float32x3 at offset 0 needs 12 bytes, and 0 + 12 > 8, the array stride.
         return kind_of(f.device.create_render_pipeline(
             {.layout = &layout,
              .vertex = {.module = &module,
                         .buffers = {{.array_stride = 8,
                                      .attributes = {{VertexFormat::Float32x3, 0, 0}}}}}}));
       },
       ErrorKind::InvalidVertexLayout},
      {"write_buffer without CopyDst",
       [&] {
         std::uint8_t data[4] = {};
         // The destination buffer has Vertex usage only, without CopyDst.
         return kind_of(f.queue.write_buffer(f.buffer(16, Vertex), 0, data));
       },
       ErrorKind::MissingUsage},
      {"write_buffer unaligned",
       [&] {
         std::uint8_t data[4] = {};
         // Offset 2 is not 4-aligned. Four bytes at offset 2 would still fit in 16, so only the
         // alignment fails.
         return kind_of(f.queue.write_buffer(f.buffer(16, CopyDst), 2, data));
       },
       ErrorKind::Unaligned},
      {"write_buffer past the end",
       [&] {
         std::uint8_t data[8] = {};
         // Offset 12 is aligned, but 12 + 8 = 20 > 16, so only the bounds fail.
         return kind_of(f.queue.write_buffer(f.buffer(16, CopyDst), 12, data));
       },
       ErrorKind::OutOfBounds},
      {"write_texture past the edge",
       [&] {
         // R8Unorm gives one byte per texel. The 4-texel-wide write starting at x 2 would reach x
         // 6, past the texture's width of 4.
         Texture t = f.texture(4, 4, texture_usage::CopyDst, TextureFormat::R8Unorm);
         std::uint8_t data[16] = {};
         return kind_of(f.queue.write_texture({.texture = &t, .origin = {2, 0}}, data,
                                              {.bytes_per_row = 4}, {4, 1}));
       },
       ErrorKind::OutOfBounds},
      {"write_texture with too little data",
       [&] {
         Texture t = f.texture(4, 4, texture_usage::CopyDst, TextureFormat::R8Unorm);
         // Four rows of 4 bytes need 3 × 4 + 4 = 16 bytes, one more than the 15 given.
         std::uint8_t data[15] = {};
         return kind_of(f.queue.write_texture({.texture = &t}, data, {.bytes_per_row = 4}, {4, 4}));
       },
       ErrorKind::OutOfBounds},
  };
  // SCOPED_TRACE attaches the case name to any failure. All these cases share one device.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

// These misuses happen while recording, where the calls return nothing. The error only shows up in
// the result of encoder.finish().
TEST(Validation, RecordingMisusesSurfaceAtFinish) {
  using namespace buffer_usage;
  // static storage lets the capture-less pipeline_for lambda use words.
  static const std::uint32_t words[] = {0x07230203};
  struct Case {
    const char* name;
    // record builds the misuse into the encoder, using the fixture to make any objects it needs.
    std::function<void(Fixture&, CommandEncoder&)> record;
    ErrorKind expected;
  };
  // Builds a valid pipeline needing `groups` bind groups, all with the same single-binding layout,
  // and `vertex_buffers` buffers of 8-byte stride. Each vertex is one Float32x2, which is 2 × 4 =
  // 8 bytes. The colour target is Rgba8Unorm.
  auto pipeline_for = [](Fixture& f, std::uint32_t groups, std::uint32_t vertex_buffers) {
    auto module = *f.device.create_shader_module({.spirv = words});
    auto bgl = *f.device.create_bind_group_layout(
        {.entries = {{.binding = 0, .visibility = shader_stage::Vertex}}});
    // The same layout pointer repeated `groups` times; 0 gives a pipeline that needs no bind
    // groups.
    std::vector<const BindGroupLayout*> layouts(groups, &bgl);
    auto layout = *f.device.create_pipeline_layout({.bind_group_layouts = layouts});
    std::vector<VertexBufferLayout> buffers(
        vertex_buffers, {.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}});
    return *f.device.create_render_pipeline(
        {.layout = &layout,
         .vertex = {.module = &module, .buffers = buffers},
         .fragment =
             FragmentState{.module = &module, .targets = {{.format = TextureFormat::Rgba8Unorm}}}});
  };
  // A 4x4 view with the default Rgba8Unorm format, matching pipeline_for's target, so no format
  // error can come from it.
  auto attachment = [](Fixture& f) {
    return f.texture(4, 4, texture_usage::RenderAttachment).create_view();
  };
  std::vector<Case> cases = {
      {"draw without pipeline",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         // draw is called on a pass where no pipeline was ever set.
         e.begin_render_pass({.color_attachments = {{.view = &v}}}).draw(3);
       },
       ErrorKind::PipelineNotSet},
      {"draw without its bind group",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         auto pass = e.begin_render_pass({.color_attachments = {{.view = &v}}});
         // The pipeline needs one bind group, and none is set before the draw.
         pass.set_pipeline(pipeline_for(f, 1, 0));
         pass.draw(3);
       },
       ErrorKind::BindGroupNotSet},
      {"draw without its vertex buffer",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         auto pass = e.begin_render_pass({.color_attachments = {{.view = &v}}});
         // The pipeline needs vertex buffer 0, and none is set.
         pass.set_pipeline(pipeline_for(f, 0, 1));
         pass.draw(3);
       },
       ErrorKind::VertexBufferNotSet},
      {"draw past the vertex buffer",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         auto pass = e.begin_render_pass({.color_attachments = {{.view = &v}}});
         pass.set_pipeline(pipeline_for(f, 0, 1));
         pass.set_vertex_buffer(0, f.buffer(16, Vertex));
         // The 16-byte buffer holds two vertices at an 8-byte stride, and a draw of 3 needs a
         // third.
         pass.draw(3);  // needs 24 bytes
       },
       ErrorKind::OutOfBounds},
      {"draw_indexed without index buffer",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         auto pass = e.begin_render_pass({.color_attachments = {{.view = &v}}});
         // The pipeline uses no vertex buffers, so the only thing missing for draw_indexed is the
         // index buffer.
         pass.set_pipeline(pipeline_for(f, 0, 0));
         pass.draw_indexed(3);
       },
       ErrorKind::IndexBufferNotSet},
      {"vertex buffer without Vertex usage",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         // The buffer has Index usage, not Vertex.
         e.begin_render_pass({.color_attachments = {{.view = &v}}})
             .set_vertex_buffer(0, f.buffer(16, Index));
       },
       ErrorKind::MissingUsage},
      {"pipeline for another target format",
       [&](Fixture& f, CommandEncoder& e) {
         // An R8Unorm attachment, while pipeline_for's target is Rgba8Unorm.
         TextureView v =
             f.texture(4, 4, texture_usage::RenderAttachment, TextureFormat::R8Unorm).create_view();
         e.begin_render_pass({.color_attachments = {{.view = &v}}})
             .set_pipeline(pipeline_for(f, 0, 0));
       },
       ErrorKind::FormatMismatch},
      {"attachment without RenderAttachment",
       [&](Fixture& f, CommandEncoder& e) {
         // The texture has CopySrc usage only, so it cannot be a colour attachment.
         TextureView v = f.texture(4, 4, texture_usage::CopySrc).create_view();
         e.begin_render_pass({.color_attachments = {{.view = &v}}});
       },
       ErrorKind::MissingUsage},
      {"pass without attachments", [&](Fixture&, CommandEncoder& e) { e.begin_render_pass({}); },
       ErrorKind::AttachmentInvalid},
      {"copy while a pass is open",
       [&](Fixture& f, CommandEncoder& e) {
         TextureView v = attachment(f);
         auto pass = e.begin_render_pass({.color_attachments = {{.view = &v}}});
         // The pass is still alive and never ended, so this copy on the encoder is recorded while
         // the pass is open.
         e.copy_buffer_to_buffer(f.buffer(4, CopySrc), 0, f.buffer(4, CopyDst), 0, 4);
       },
       ErrorKind::PassOpen},
      {"copy rows not a multiple of 256",
       [&](Fixture& f, CommandEncoder& e) {
         Texture t = f.texture(4, 4, texture_usage::CopySrc);
         Buffer b = f.buffer(1024, CopyDst);
         // The copy is 4 texels × 4 bytes = 16 bytes per row, and 16 is not a multiple of 256.
         e.copy_texture_to_buffer({.texture = &t}, {.buffer = &b, .layout = {.bytes_per_row = 16}},
                                  {4, 4});
       },
       ErrorKind::Unaligned},
      {"copy into a buffer too small",
       [&](Fixture& f, CommandEncoder& e) {
         Texture t = f.texture(4, 4, texture_usage::CopySrc);
         // Four rows with a 256-byte stride need at least 3 × 256 + 16 = 784 bytes, more than the
         // 768 given.
         Buffer b = f.buffer(256 * 3, CopyDst);
         e.copy_texture_to_buffer({.texture = &t}, {.buffer = &b, .layout = {.bytes_per_row = 256}},
                                  {4, 4});
       },
       ErrorKind::OutOfBounds},
  };
  // Each case gets its own Fixture and encoder, so an error recorded by one case cannot reach the
  // next.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    CommandEncoder encoder = f.device.create_command_encoder();
    c.record(f, encoder);
    // The encoder is finished after record returns, so objects that record created as locals are
    // gone by now.
    auto finished = encoder.finish();
    EXPECT_EQ(kind_of(finished), c.expected);
  }
}

// Map errors come back only through the callback, and only once the device is polled.
TEST(Validation, MappingMisusesReachTheCallback) {
  Fixture f;
  using namespace buffer_usage;
  std::vector<ErrorKind> got;
  // A successful map is recorded as Internal, so an unexpected success breaks the comparison
  // below.
  auto record = [&](Expected<void> r) { got.push_back(r ? ErrorKind::Internal : r.error().kind); };
  Buffer vertex = f.buffer(16, Vertex);
  // A Vertex-only buffer lacks MapRead, which gives MissingUsage.
  vertex.map_async(MapMode::Read, record);
  Buffer readable = f.buffer(16, MapRead | CopyDst);
  // This first map of readable is valid and leaves it pending; its callback ignores the result.
  readable.map_async(MapMode::Read, [](Expected<void>) {});
  // This second map is expected to report BufferMapped.
  readable.map_async(MapMode::Read, record);  // a second map while one is pending
  Buffer aborted = f.buffer(16, MapRead | CopyDst);
  aborted.map_async(MapMode::Read, record);
  // Unmapping while the map is pending makes its callback report MapAborted.
  aborted.unmap();
  // Wait runs the pending callbacks. The expected order has the aborted map first, ahead of the
  // order the map calls were made in.
  f.device.poll(Maintain::Wait);
  EXPECT_EQ(got, (std::vector<ErrorKind>{ErrorKind::MapAborted, ErrorKind::MissingUsage,
                                         ErrorKind::BufferMapped}));
  // A mapped buffer cannot be written through the queue or used by a submit.
  ASSERT_EQ(readable.map_state(), MapState::Mapped);
  std::uint8_t data[4] = {};
  // A queue write to a mapped buffer fails at the call itself.
  EXPECT_EQ(kind_of(f.queue.write_buffer(readable, 0, data)), ErrorKind::BufferMapped);
  CommandEncoder encoder = f.device.create_command_encoder();
  Buffer source = f.buffer(16, CopySrc);
  // Recording a copy into the mapped buffer is accepted, and finish succeeds, so the map check
  // happens only at submit.
  encoder.copy_buffer_to_buffer(source, 0, readable, 0, 16);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands);
  // The submit is refused because readable is still mapped from the first map above.
  EXPECT_EQ(kind_of(f.queue.submit(std::move(*commands))), ErrorKind::BufferMapped);
}

// The Null backend keeps what is written, so layers above can check their
// uploads without a GPU.
TEST(NullBackend, BuffersKeepQueueWritesAndCopies) {
  // Data goes through the Null backend's queue write, then a buffer copy, then a map, and must
  // come out unchanged.
  Fixture f;
  using namespace buffer_usage;
  // source needs CopyDst for the queue write and CopySrc for the copy; out needs CopyDst for the
  // copy and MapRead to be read back.
  Buffer source = f.buffer(8, CopySrc | CopyDst);
  Buffer out = f.buffer(8, MapRead | CopyDst);
  std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(f.queue.write_buffer(source, 0, data));
  CommandEncoder encoder = f.device.create_command_encoder();
  encoder.copy_buffer_to_buffer(source, 0, out, 0, 8);
  // The copy only takes effect through this submit; finish is assumed to succeed here.
  ASSERT_TRUE(f.queue.submit(std::move(*encoder.finish())));
  bool mapped = false;
  out.map_async(MapMode::Read, [&](Expected<void> r) { mapped = bool(r); });
  // The map callback runs during this poll, so `mapped` is false before it.
  f.device.poll(Maintain::Wait);
  ASSERT_TRUE(mapped);
  // The mapped range of out must hold the same 8 bytes that were written into source.
  auto range = out.get_mapped_range();
  EXPECT_EQ(std::vector<std::uint8_t>(range.begin(), range.end()),
            std::vector<std::uint8_t>(data, data + 8));
}

}  // namespace
}  // namespace plotforge::graphics::gpu
