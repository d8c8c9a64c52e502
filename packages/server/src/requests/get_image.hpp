// GET images: the bytes of a stored image file.
#pragma once

#include <core/graph_parts.hpp>
#include <core/query.hpp>
#include "shared.hpp"

namespace plotforge::server {

// "Invalid Image Format, can only request png, jpg, tiff, and webp images"
[[nodiscard]] const char* invalid_image_format();

// Success: 200 with the whole file, cache-control "max-age=604800, immutable"
// and content-type "image/" + the stored format. Errors: Base64 for an id
// that does not decode (400); Cache "image" when it is not stored (404);
// Request with invalid_image_format() for a format other than png, jpg, tiff
// or webp (400); Io when the file cannot be read (500), including a path with
// a NUL byte and anything that is not a regular file (a FIFO or a device
// would block the worker or never end).
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_image(SharedState state,
                                                              core::GetImageRequest request);

// Reads the file of a stored image record with the checks above (format, NUL,
// regular file). Blocks the calling thread for the read.
[[nodiscard]] HandlerResult read_image(const core::ImageRecord& record);

}  // namespace plotforge::server
