#include "requests/get_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "render/render_workers.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

bool accepted_format(const std::string& format) {
  return format == "png" || format == "jpg" || format == "tiff" || format == "webp";
}

ServerError io_error(int code) {
  return ServerError::io(std::error_code(code, std::system_category()));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Runs `work` on the workers' CPU threads, or here when there are none.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work>> off_the_loop(
    const std::shared_ptr<RenderWorkers>& workers, Work work) {
  if (!workers) co_return work();
  co_return co_await workers->on_cpu(std::move(work));
}


}  // namespace

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

const char* invalid_image_format() {
  return "Invalid Image Format, can only request png, jpg, tiff, and webp images";
}

core::Expected<ImageFile, ServerError> open_image(const core::ImageRecord& record) {
  if (!accepted_format(record.format)) {
    return core::fail(ServerError::request(invalid_image_format()));
  }
  // A NUL would cut the path short and open some other file.
  if (record.path.find('\0') != std::string::npos) return core::fail(io_error(EINVAL));
  // Non-blocking, so that opening a FIFO does not wait for a writer; only a
  // regular file is read.
  Fd file{::open(record.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return core::fail(io_error(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return core::fail(io_error(errno));
  if (S_ISDIR(info.st_mode)) return core::fail(io_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return core::fail(io_error(EINVAL));
  return ImageFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

HandlerResult read_image(const ImageFile& file, const std::string& format) {
  std::string body;
  body.resize(static_cast<std::size_t>(file.size()));
  std::size_t filled = 0;
  while (filled < body.size()) {
    const ssize_t n =
        ::pread(file.fd(), body.data() + filled, body.size() - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(io_error(errno));
    }
    if (n == 0) break;  // the file shrank since it was opened
    filled += static_cast<std::size_t>(n);
  }
  body.resize(filled);

  Reply reply;
  reply.status = 200;
  reply.body = std::move(body);
  reply.add_header("cache-control", "max-age=604800, immutable");
  reply.add_header("content-type", "image/" + format);
  return reply;
}

HandlerResult read_image(const core::ImageRecord& record) {
  auto file = open_image(record);
  if (!file) return core::fail(std::move(file).error());
  return read_image(*file, record.format);
}

boost::asio::awaitable<HandlerResult> get_image(SharedState state,
                                                std::shared_ptr<RenderWorkers> workers,
                                                core::GetImageRequest request,
                                                SharedWorkLedger work, RequestContext context) {
  std::shared_ptr<const core::ImageRecord> record;
  {
    auto store = co_await state->lock();
    auto key = object_id::parse(request.id);
    if (!key) co_return core::fail(std::move(key).error());
    auto found = store->get_image(*key);
    if (!found) co_return core::fail(std::move(found).error());
    record = std::move(*found);
  }
  // The file is opened and read with the record the lookup returned, after
  // the store is released, and off the I/O loops: a slow disk, or a large
  // file, must not hold up other requests.
  // The work is named before it is awaited: g++ 12 destroys a lambda
  // temporary of a co_await expression twice.
  auto open = [record] { return open_image(*record); };
  auto file = co_await off_the_loop(workers, std::move(open));
  if (!file) co_return core::fail(std::move(file).error());

  // The whole file is held until it is sent: charged before it is read, as
  // the reply it becomes.
  auto lease = co_await charge_work(work, file->size(), context, Charged::Reply);
  if (!lease) co_return core::fail(std::move(lease).error());
  auto opened = std::make_shared<ImageFile>(std::move(*file));
  auto read = [opened, record] { return read_image(*opened, record->format); };
  auto result = co_await off_the_loop(workers, std::move(read));
  if (result) result->held_work = std::move(*lease).hold();
  co_return result;
}

}  // namespace plotforge::server
