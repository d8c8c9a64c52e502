// The renderer's error. Every failure of the graphics package is one of these
// kinds; the server's error wraps it unchanged.
#pragma once

#include <string>
#include <variant>

#include <core/error.hpp>

#include "graphics/gpu/error.hpp"

namespace plotforge::graphics {

struct GraphicsError {
  enum class Kind {
    Graphics,            // the renderer's own message (no adapter, canvas size, histogram length)
    Svg,                 // a layer's SVG text did not parse; the payload is the parser's message
    SystemTime,          // a clock failure (not produced by this package)
    BufferMapError,      // the GPU layer's mapping error (not produced: read-back reports Async)
    RequestDeviceError,  // the GPU layer refused the device at start-up
    Async,               // the read-back's result never arrived, or its mapping failed
    GfxCore,             // a core error met while rendering (not produced by this package)
  };
  Kind kind = Kind::Graphics;
  // Text for Graphics, Svg, SystemTime and Async; gpu::Error for BufferMapError
  // and RequestDeviceError; core::CoreError for GfxCore.
  std::variant<std::string, gpu::Error, core::CoreError> payload;

  [[nodiscard]] static GraphicsError graphics(std::string text) {
    return {Kind::Graphics, std::move(text)};
  }
  [[nodiscard]] static GraphicsError svg(std::string parser_message) {
    return {Kind::Svg, std::move(parser_message)};
  }
  [[nodiscard]] static GraphicsError system_time(std::string text) {
    return {Kind::SystemTime, std::move(text)};
  }
  [[nodiscard]] static GraphicsError buffer_map(gpu::Error error) {
    return {Kind::BufferMapError, std::move(error)};
  }
  [[nodiscard]] static GraphicsError request_device(gpu::Error error) {
    return {Kind::RequestDeviceError, std::move(error)};
  }
  [[nodiscard]] static GraphicsError async(std::string text) {
    return {Kind::Async, std::move(text)};
  }
  [[nodiscard]] static GraphicsError gfx_core(core::CoreError error) {
    return {Kind::GfxCore, std::move(error)};
  }
  friend bool operator==(const GraphicsError&, const GraphicsError&) = default;
};

// Display form: "Graphics Error: " + text, "SVG Parse Error: " + text,
// "System Time Error: " + text, "Buffer Map Error: " + the GPU error,
// "Request Device Error: " + the GPU error, "Async Error: " + text,
// "GfxCore Error: " + the core error's display text.
[[nodiscard]] std::string to_string(const GraphicsError& error);

// Debug form: the kind's name and the payload's debug form in parentheses,
// e.g. Graphics("Failed to acquire GPU Adapter, does this OS have access to a GPU?").
[[nodiscard]] std::string debug_string(const GraphicsError& error);

}  // namespace plotforge::graphics
