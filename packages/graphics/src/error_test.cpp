/*
 * Table-driven check that pairs each GraphicsError constructor with its expected display and debug
 * strings. Each kind appears once. One extra case holds a newline and quotes, to pin that only the
 * debug form escapes them.
 */
#include "graphics/error.hpp"

#include <gtest/gtest.h>

namespace plotforge::graphics {
namespace {

TEST(GraphicsError, DisplayAndDebugForms) {
  struct Case {
    GraphicsError error;
    const char* display;
    const char* debug;
  };
  // The last case keeps a raw newline and quotes in the display string but expects \n and \" in
  // the debug string.
  const Case cases[] = {
      {GraphicsError::graphics("Failed to acquire GPU Adapter, does this OS have access to a GPU?"),
       "Graphics Error: Failed to acquire GPU Adapter, does this OS have access to a GPU?",
       "Graphics(\"Failed to acquire GPU Adapter, does this OS have access to a GPU?\")"},
      {GraphicsError::svg("unexpected end"), "SVG Parse Error: unexpected end",
       "Svg(\"unexpected end\")"},
      {GraphicsError::system_time("clock"), "System Time Error: clock", "SystemTime(\"clock\")"},
      {GraphicsError::buffer_map({gpu::ErrorKind::MapAborted, "gone"}),
       "Buffer Map Error: MapAborted: gone", "BufferMapError(MapAborted(\"gone\"))"},
      {GraphicsError::request_device({gpu::ErrorKind::DeviceUnsupported, "limit"}),
       "Request Device Error: DeviceUnsupported: limit",
       "RequestDeviceError(DeviceUnsupported(\"limit\"))"},
      {GraphicsError::async("Channel failed to receive data"),
       "Async Error: Channel failed to receive data", "Async(\"Channel failed to receive data\")"},
      {GraphicsError::gfx_core(core::CoreError::histogram("Invalid Histogram Length: 4")),
       "GfxCore Error: Histogram Error: Invalid Histogram Length: 4",
       "GfxCore(Histogram(\"Invalid Histogram Length: 4\"))"},
      {GraphicsError::graphics("two\nlines \"quoted\""), "Graphics Error: two\nlines \"quoted\"",
       "Graphics(\"two\\nlines \\\"quoted\\\"\")"},
  };
  // Both forms are checked for every case, so a change to one formatter cannot silently alter the
  // other.
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

}  // namespace
}  // namespace plotforge::graphics
