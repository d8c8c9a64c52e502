/*
 * Turns a GraphicsError into two strings: a display form that puts a readable phrase for its kind
 * before the payload text, and a debug form shaped as Kind(inner). The payload is a variant that
 * may hold a plain string, a gpu::Error or a core::CoreError. The helpers read whichever
 * alternative is present and fall back to an empty string when the payload is not a string.
 */
#include "graphics/error.hpp"

#include <core/debug_text.hpp>

namespace plotforge::graphics {
namespace {

// Returns a reference to a function-local static empty string when the payload is not a string, so
// callers always get a reference that stays valid.
const std::string& text_of(const GraphicsError& error) {
  static const std::string empty;
  const std::string* text = std::get_if<std::string>(&error.payload);
  return text ? *text : empty;
}

std::string gpu_text(const GraphicsError& error) {
  const gpu::Error* inner = std::get_if<gpu::Error>(&error.payload);
  // A gpu::Error payload formats through gpu::to_string; any other payload falls back to its
  // string text.
  return inner ? gpu::to_string(*inner) : text_of(error);
}

const char* name_of(GraphicsError::Kind kind) {
  switch (kind) {
    case GraphicsError::Kind::Graphics:
      return "Graphics";
    case GraphicsError::Kind::Svg:
      return "Svg";
    case GraphicsError::Kind::SystemTime:
      return "SystemTime";
    case GraphicsError::Kind::BufferMapError:
      return "BufferMapError";
    case GraphicsError::Kind::RequestDeviceError:
      return "RequestDeviceError";
    case GraphicsError::Kind::Async:
      return "Async";
    case GraphicsError::Kind::GfxCore:
      return "GfxCore";
  }
  // Reached only when kind holds a value outside the listed enumerators; it names the error as
  // Graphics.
  return "Graphics";
}

}  // namespace

std::string to_string(const GraphicsError& error) {
  switch (error.kind) {
    case GraphicsError::Kind::Graphics:
      return "Graphics Error: " + text_of(error);
    case GraphicsError::Kind::Svg:
      return "SVG Parse Error: " + text_of(error);
    case GraphicsError::Kind::SystemTime:
      return "System Time Error: " + text_of(error);
    case GraphicsError::Kind::BufferMapError:
      return "Buffer Map Error: " + gpu_text(error);
    case GraphicsError::Kind::RequestDeviceError:
      return "Request Device Error: " + gpu_text(error);
    case GraphicsError::Kind::Async:
      return "Async Error: " + text_of(error);
    case GraphicsError::Kind::GfxCore: {
      const core::CoreError* inner = std::get_if<core::CoreError>(&error.payload);
      return "GfxCore Error: " + (inner ? core::to_string(*inner) : text_of(error));
    }
  }
  // Reached only for an out-of-range kind; it gives the bare payload text with no prefix.
  return text_of(error);
}

std::string debug_string(const GraphicsError& error) {
  std::string inner;
  // Nesting follows the payload: a gpu error becomes its kind name wrapped around its message, as
  // in BufferMapError(MapAborted("gone")). A CoreError uses core's own debug form. A string is
  // quoted by core::debug_quote, which escapes newlines and quotes.
  if (const gpu::Error* e = std::get_if<gpu::Error>(&error.payload)) {
    inner = core::debug_form(gpu::kind_name(e->kind), e->message);
  } else if (const core::CoreError* e = std::get_if<core::CoreError>(&error.payload)) {
    inner = core::debug_string(*e);
  } else {
    inner = core::debug_quote(text_of(error));
  }
  return std::string(name_of(error.kind)) + "(" + inner + ")";
}

}  // namespace plotforge::graphics
