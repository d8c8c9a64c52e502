#include "requests/get_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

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
};

}  // namespace

const char* invalid_image_format() {
  return "Invalid Image Format, can only request png, jpg, tiff, and webp images";
}

HandlerResult read_image(const core::ImageRecord& record) {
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

  std::string body;
  body.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == body.size()) body.resize(body.size() + 65536);  // the file may have grown
    const ssize_t n = ::read(file.fd, body.data() + filled, body.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(io_error(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  body.resize(filled);

  Reply reply;
  reply.status = 200;
  reply.body = std::move(body);
  reply.add_header("cache-control", "max-age=604800, immutable");
  reply.add_header("content-type", "image/" + record.format);
  return reply;
}

boost::asio::awaitable<HandlerResult> get_image(SharedState state, core::GetImageRequest request) {
  std::shared_ptr<const core::ImageRecord> record;
  {
    auto store = co_await state->lock();
    auto key = object_id::parse(request.id);
    if (!key) co_return core::fail(std::move(key).error());
    auto found = store->get_image(*key);
    if (!found) co_return core::fail(std::move(found).error());
    record = std::move(*found);
  }
  // The file is read with the record the lookup returned, after the store is
  // released: a slow disk must not hold up every other request.
  co_return read_image(*record);
}

}  // namespace plotforge::server
