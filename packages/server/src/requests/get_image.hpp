// GET images: the bytes of a stored image file.
#pragma once

#include <cstdint>
#include <memory>

#include <core/graph_parts.hpp>
#include <core/query.hpp>
#include "shared.hpp"
#include "admission/work_ledger.hpp"

namespace plotforge::server {

class RenderWorkers;

// "Invalid Image Format, can only request png, jpg, tiff, and webp images"
[[nodiscard]] const char* invalid_image_format();

// Success: 200 with the whole file, cache-control "max-age=604800, immutable"
// and content-type "image/" + the stored format. Errors: Base64 for an id
// that does not decode (400); Cache "image" when it is not stored (404);
// Request with invalid_image_format() for a format other than png, jpg, tiff
// or webp (400); Io when the file cannot be read (500), including a path with
// a NUL byte and anything that is not a regular file (a FIFO or a device
// would block the worker or never end); WorkBudget (413) for a file larger
// than the whole work budget, WorkBusy (503) when no room came in time.
//
// The file is opened and read on the workers' CPU threads (on the calling
// loop when there are none), never on an I/O loop; its size, taken from the
// open file, is charged to `work` before the read and stays charged until the
// reply has been sent. A client that leaves while the read waits for room
// leaves the line (`context`), and connections take turns for it.
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_image(
    SharedState state, std::shared_ptr<RenderWorkers> workers, core::GetImageRequest request,
    SharedWorkLedger work = nullptr, RequestContext context = {});

// An opened image file: its descriptor and its size when it was opened.
class ImageFile {
 public:
  ImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ImageFile(ImageFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ImageFile& operator=(ImageFile&&) = delete;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens the file of a stored image record without blocking (a FIFO does not
// wait for a writer) after the format and NUL checks; only a regular file is
// accepted. Errors as get_image's Request and Io.
[[nodiscard]] core::Expected<ImageFile, ServerError> open_image(const core::ImageRecord& record);

// Reads `file` into a body of exactly its size at the open (a file that grew
// since is served as it was opened; one that shrank, as far as it goes) and
// builds the reply. Blocks the calling thread for the read.
[[nodiscard]] HandlerResult read_image(const ImageFile& file, const std::string& format);

// open_image, then read_image.
[[nodiscard]] HandlerResult read_image(const core::ImageRecord& record);

}  // namespace plotforge::server
