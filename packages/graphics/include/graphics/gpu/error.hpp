// Errors of the GPU layer: one named kind per misuse the validation pass
// catches before any Vulkan call, plus the few failures the driver reports.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::graphics::gpu {

enum class ErrorKind {
  // Start-up.
  NoAdapter,          // no Vulkan device fits the request (or the backend set excludes Vulkan)
  DeviceUnsupported,  // the adapter lacks a feature or a limit the device needs
  // Driver failures.
  OutOfMemory,  // the driver could not allocate device or host memory
  DeviceLost,   // the driver lost the device; nothing further will run
  Internal,     // any other Vulkan failure; the message names the call and its result
  // Creation.
  ZeroSize,             // a buffer of size 0 with mapped_at_creation, or a texture side of 0
  LimitExceeded,        // a size or count above the device's limit; the message names the limit
  MissingUsage,         // an object lacks a usage flag that the operation needs
  InvalidUsage,         // no usage at all, or a combination the model forbids (MapRead with Vertex)
  InvalidShader,        // empty code or no SPIR-V magic number
  InvalidEntryPoint,    // an empty entry point name
  BindingMismatch,      // a bind group entry does not match its layout entry
  DuplicateBinding,     // two layout or group entries with one binding number
  FormatMismatch,       // pipeline target and attachment formats differ, or a bad view format
  InvalidVertexLayout,  // an attribute outside its stride, a stride not a multiple of 4, a location
                        // twice
  // Recording and submission.
  Unaligned,           // an offset, size or row pitch that breaks an alignment rule
  OutOfBounds,         // a range outside a buffer or a texture
  EncoderFinished,     // the encoder was used after finish()
  PassOpen,            // the encoder was used while one of its render passes is still open
  PipelineNotSet,      // a draw before set_pipeline
  BindGroupNotSet,     // a draw with a bind group slot that the pipeline layout needs left empty
  LayoutMismatch,      // a bind group whose layout differs from the pipeline layout's slot
  VertexBufferNotSet,  // a draw with a vertex buffer slot of the pipeline left empty
  IndexBufferNotSet,   // draw_indexed without set_index_buffer
  AttachmentInvalid,   // no attachment, too many, or attachments of different sizes
  // Mapping.
  BufferMapped,     // a mapped buffer, or one with a pending map, used by the GPU or mapped again
  BufferNotMapped,  // a mapped range asked of a buffer that is not mapped
  MapAborted,       // unmap() or destruction before the pending map completed
};

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

// The kind's name ("OutOfBounds").
[[nodiscard]] std::string_view kind_name(ErrorKind kind);

// Kind name, ": " and the message ("OutOfBounds: write of 16 bytes at 64 ...").
[[nodiscard]] std::string to_string(const Error& error);

}  // namespace plotforge::graphics::gpu
