// The copy and the folder calls as the binding "quillvault_copy", which the
// bootstrap script and the prelude reach through process._linkedBinding.
// Failures are thrown (or passed to the callback) as errors with the copy's
// message and an errno name in `code`.
#include "copy_binding.hpp"

#include <malloc.h>
#include <node.h>
#include <node_api.h>
#include <sys/stat.h>
#include <v8.h>

#include <cerrno>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "copy.hpp"
#include "folders.hpp"

namespace quillvault::launcher {
namespace {

// Builds the JavaScript Error that every failure reaches the caller as: its `code` is the errno
// name from CopyFailure::code(), its message is CopyFailure::message(), and a `path` property
// carries the item or copy the failure names, so the prelude can report it without parsing the
// text.
napi_value make_error(napi_env env, const CopyFailure& failure) {
  napi_value code;
  napi_value message;
  napi_value error;
  napi_create_string_utf8(env, failure.code(), NAPI_AUTO_LENGTH, &code);
  napi_create_string_utf8(env, failure.message().c_str(), NAPI_AUTO_LENGTH, &message);
  napi_create_error(env, code, message, &error);
  napi_value path;
  napi_create_string_utf8(env, failure.path.c_str(), NAPI_AUTO_LENGTH, &path);
  napi_set_named_property(env, error, "path", path);
  return error;
}

// Throws a TypeError for a call the prelude got wrong; returns nullptr.
napi_value misuse(napi_env env, const char* what) {
  napi_throw_type_error(env, nullptr, what);
  return nullptr;
}

// Reads a string in two passes. The first call passes no buffer and only asks for the UTF-8
// length; it fails for any non-string, which gives nullopt. The second call fills a string of that
// length and passes length + 1 because napi counts the terminating NUL in the buffer size. For
// "abc", the length is 3 and the buffer size is 4.
std::optional<std::string> string_of(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return std::nullopt;
  std::string text(length, '\0');
  napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  return text;
}

// napi_get_value_double does not coerce, so a numeric string such as "12" gives nullopt, the same
// as undefined does.
std::optional<double> number_of(napi_env env, napi_value value) {
  double number = 0;
  if (napi_get_value_double(env, value, &number) != napi_ok) return std::nullopt;
  return number;
}

// `given` comes back as the number of arguments actually passed. Slots from there up to `count`
// are set to undefined, so callers may index every slot and let string_of or number_of reject the
// missing ones. Arguments past `count` are ignored.
std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::size_t count) {
  std::vector<napi_value> args(count);
  std::size_t given = count;
  napi_get_cb_info(env, info, &given, args.data(), nullptr, nullptr);
  napi_value undefined;
  napi_get_undefined(env, &undefined);
  for (std::size_t i = given; i < count; ++i) args[i] = undefined;
  return args;
}

// Every number handed to JavaScript goes through a double; CRCs (at most 2^32-1) and descriptors
// are represented exactly.
napi_value number_value(napi_env env, double number) {
  napi_value value;
  napi_create_double(env, number, &value);
  return value;
}

// The bytes of a Buffer or Uint8Array argument, or nullopt (a TypeError
// thrown) for anything else.
std::optional<std::pair<const unsigned char*, std::size_t>> bytes_of(napi_env env, napi_value value,
                                                                     const char* call) {
  bool is_typed = false;
  napi_is_typedarray(env, value, &is_typed);
  // Starts as int8 so that a value that is not a typed array still fails the uint8 test below.
  napi_typedarray_type type = napi_int8_array;
  void* data = nullptr;
  std::size_t length = 0;
  napi_value buffer;
  std::size_t offset = 0;
  // For a typed array, `data` is its backing store already adjusted by the byte offset, so the
  // pointer starts at the view's first byte.
  if (is_typed) napi_get_typedarray_info(env, value, &type, &length, &data, &buffer, &offset);
  // A Buffer is a Uint8Array and passes; an Int8Array, a DataView or a plain array is refused.
  if (!is_typed || type != napi_uint8_array) {
    misuse(env, (std::string(call) + " takes a Uint8Array").c_str());
    return std::nullopt;
  }
  // For uint8 elements the element count is also the byte count.
  return std::pair{static_cast<const unsigned char*>(data), length};
}

// checksum(bytes) -> the CRC-32 of a Buffer or Uint8Array.
napi_value checksum_call(napi_env env, napi_callback_info info) {
  const auto bytes = bytes_of(env, arguments(env, info, 1)[0], "checksum");
  // bytes_of has already thrown; returning nullptr leaves that TypeError pending, and JavaScript
  // sees it as the call's exception.
  if (!bytes) return nullptr;
  // For example, the nine bytes "123456789" give 0xCBF43926, which is 3421780262 as a JavaScript
  // number.
  return number_value(env, checksum(bytes->first, bytes->second));
}

// adler32(bytes) -> the Adler-32 of RFC 1950, which code caches carry: the
// prelude checks a cache of megabytes at every start.
napi_value adler32_call(napi_env env, napi_callback_info info) {
  const auto bytes = bytes_of(env, arguments(env, info, 1)[0], "adler32");
  if (!bytes) return nullptr;
  return number_value(env, adler32(bytes->first, bytes->second));
}

// Turns an Expected descriptor into either a number for JavaScript or a thrown error that carries
// the errno name and the path.
napi_value fd_or_throw(napi_env env, const Expected<int>& result) {
  if (!result.has_value()) {
    napi_throw(env, make_error(env, result.error()));
    return nullptr;
  }
  return number_value(env, result.value());
}

// openFolder(path, makeMissing) -> descriptor of the folder, links followed.
napi_value open_folder_call(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 2);
  const std::optional<std::string> path = string_of(env, args[0]);
  bool make_missing = false;
  // napi_get_value_bool leaves make_missing untouched for a non-boolean, so anything other than
  // true (undefined included) means the folder is not made.
  napi_get_value_bool(env, args[1], &make_missing);
  if (!path) return misuse(env, "openFolder takes a path");
  return fd_or_throw(env, open_folder(*path, make_missing));
}

// openRealFolder(parentFd, name, shownPath) -> descriptor (folders.hpp).
napi_value open_real_folder_call(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 3);
  // Descriptors arrive as doubles and are truncated by the cast, so 7.9 becomes descriptor 7.
  const std::optional<double> parent = number_of(env, args[0]);
  const std::optional<std::string> name = string_of(env, args[1]);
  const std::optional<std::string> shown = string_of(env, args[2]);
  if (!parent || !name || !shown) return misuse(env, "openRealFolder takes (fd, name, path)");
  return fd_or_throw(env, open_real_folder(static_cast<int>(*parent), *name, *shown));
}

// entries(fd, suffix, shownPath) -> [[name, isFile, mtimeMs], ...].
napi_value entries_call(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 3);
  const std::optional<double> fd = number_of(env, args[0]);
  const std::optional<std::string> suffix = string_of(env, args[1]);
  const std::optional<std::string> shown = string_of(env, args[2]);
  if (!fd || !suffix || !shown) return misuse(env, "entries takes (fd, suffix, path)");
  // The rows are built only after folder_entries has returned, so a failure throws without handing
  // back a partial list.
  const Expected<std::vector<FolderEntry>> found =
      folder_entries(static_cast<int>(*fd), *suffix, *shown);
  if (!found.has_value()) {
    napi_throw(env, make_error(env, found.error()));
    return nullptr;
  }
  napi_value list;
  napi_create_array_with_length(env, found.value().size(), &list);
  for (std::size_t i = 0; i < found.value().size(); ++i) {
    const FolderEntry& e = found.value()[i];
    napi_value row;
    napi_value name;
    napi_value is_file;
    napi_create_array_with_length(env, 3, &row);
    // The exact byte length is passed instead of NAPI_AUTO_LENGTH, so the name is copied by its
    // stored size.
    napi_create_string_utf8(env, e.name.c_str(), e.name.size(), &name);
    napi_get_boolean(env, e.is_file, &is_file);
    napi_set_element(env, row, 0, name);
    napi_set_element(env, row, 1, is_file);
    napi_set_element(env, row, 2, number_value(env, e.mtime_ms));
    napi_set_element(env, list, static_cast<uint32_t>(i), row);
  }
  return list;
}

// removeEntry(fd, name, shownPath).
napi_value remove_entry_call(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 3);
  const std::optional<double> fd = number_of(env, args[0]);
  const std::optional<std::string> name = string_of(env, args[1]);
  const std::optional<std::string> shown = string_of(env, args[2]);
  if (!fd || !name || !shown) return misuse(env, "removeEntry takes (fd, name, path)");
  // The bool result is not passed on: JavaScript gets undefined after a removal, or the thrown
  // error.
  const Expected<bool> removed = remove_entry(static_cast<int>(*fd), *name, *shown);
  if (!removed.has_value()) napi_throw(env, make_error(env, removed.error()));
  return nullptr;
}

// State of one copyFiles call, allocated in copy_files_call and deleted in copy_complete.
// copy_execute writes `failure` and `report` on a worker thread, and copy_complete reads them back
// on the JavaScript thread after the worker is done. `callback` is a strong reference, so the
// function survives the gap between the two. The default `compression` is always overwritten from
// the argument.
struct CopyWork {
  napi_async_work work = nullptr;
  napi_ref callback = nullptr;
  int source_fd = -1;
  Compression compression = Compression::Brotli;
  std::vector<CopyJob> jobs;
  std::optional<CopyFailure> failure;
  CopyReport report;
};

// Runs on a worker thread, where no napi value may be touched; for that reason it uses only the
// plain fields of CopyWork.
void copy_execute(napi_env /*env*/, void* data) {
  auto* work = static_cast<CopyWork*>(data);
  // The copies take the modification time of the file they come out of.
  struct stat source {};
  // If fstat fails, the copy never starts; the failure is reported as ReadFailed on "the
  // executable" with fstat's errno.
  if (fstat(work->source_fd, &source) != 0) {
    work->failure = CopyFailure{CopyError::ReadFailed, errno, "the executable"};
    return;
  }
  // The thread count is chosen here by copy_threads(), not by the caller in JavaScript.
  work->failure = copy_files(work->source_fd, work->compression, work->jobs, copy_threads(),
                             source.st_mtim, work->report);
}

// [[destination, errno name], ...] of the copies kept in place.
napi_value kept_list(napi_env env, const CopyReport& report) {
  napi_value list;
  napi_create_array_with_length(env, report.kept.size(), &list);
  for (std::size_t i = 0; i < report.kept.size(); ++i) {
    // A CopyFailure is built only to reuse code() for the errno name. ENOSPC gives "ENOSPC"; an
    // error number of 0 would give "EIO".
    const CopyFailure why{CopyError::WriteFailed, report.kept[i].error_number,
                          report.kept[i].destination};
    napi_value row;
    napi_value destination;
    napi_value code;
    napi_create_array_with_length(env, 2, &row);
    napi_create_string_utf8(env, report.kept[i].destination.c_str(), NAPI_AUTO_LENGTH,
                            &destination);
    napi_create_string_utf8(env, why.code(), NAPI_AUTO_LENGTH, &code);
    napi_set_element(env, row, 0, destination);
    napi_set_element(env, row, 1, code);
    napi_set_element(env, list, static_cast<uint32_t>(i), row);
  }
  return list;
}

// Runs back on the JavaScript thread. The callback gets (null or the Error, the kept list), and
// the kept list is passed even when the copy failed. After the call, the reference, the async work
// and the struct are released; `work` must not be used after the delete.
void copy_complete(napi_env env, napi_status /*status*/, void* data) {
  auto* work = static_cast<CopyWork*>(data);
  napi_value callback;
  napi_value global;
  napi_value result[2];
  napi_get_reference_value(env, work->callback, &callback);
  napi_get_global(env, &global);
  if (work->failure) {
    result[0] = make_error(env, *work->failure);
  } else {
    napi_get_null(env, &result[0]);
  }
  result[1] = kept_list(env, work->report);
  napi_call_function(env, global, callback, 2, result, nullptr);
  napi_delete_reference(env, work->callback);
  napi_delete_async_work(env, work->work);
  delete work;
}

// Each row must have nine elements, read by index. An element that is missing reads as undefined
// and fails its number or string conversion, and napi_get_element fails for a row that is not an
// object. Both cases give nullopt.
std::optional<CopyJob> job_of(napi_env env, napi_value row) {
  napi_value v[9];
  for (uint32_t i = 0; i < 9; ++i) {
    if (napi_get_element(env, row, i, &v[i]) != napi_ok) return std::nullopt;
  }
  const std::optional<double> folder = number_of(env, v[0]);
  const std::optional<double> position = number_of(env, v[3]);
  const std::optional<double> stored = number_of(env, v[4]);
  const std::optional<double> size = number_of(env, v[5]);
  const std::optional<double> sum = number_of(env, v[6]);
  std::optional<std::string> name = string_of(env, v[1]);
  std::optional<std::string> partial = string_of(env, v[2]);
  std::optional<std::string> item = string_of(env, v[7]);
  std::optional<std::string> destination = string_of(env, v[8]);
  if (!folder || !position || !stored || !size || !sum || !name || !partial || !item ||
      !destination) {
    return std::nullopt;
  }
  // Negative values are refused before the cast because converting a negative double to an
  // unsigned type is undefined. Fractions are truncated, so a position of 12.7 becomes 12.
  if (*position < 0 || *stored < 0 || *size < 0) return std::nullopt;
  return CopyJob{static_cast<int>(*folder),
                 std::move(*name),
                 std::move(*partial),
                 static_cast<std::uint64_t>(*position),
                 static_cast<std::uint64_t>(*stored),
                 static_cast<std::uint64_t>(*size),
                 static_cast<std::uint32_t>(*sum),
                 std::move(*item),
                 std::move(*destination)};
}

// copyFiles(sourceFd, compression, jobs, callback): jobs are rows of
// [folderFd, name, partialName, position, storedLength, size, checksum,
// itemPath, destinationPath]; the callback gets (null or the failure, the
// copies kept in place as [[destination, errno name], ...]). The copy runs
// off the runtime's thread.
napi_value copy_files_call(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 4);
  const std::optional<double> fd = number_of(env, args[0]);
  const std::optional<double> compression = number_of(env, args[1]);
  bool is_array = false;
  napi_is_array(env, args[2], &is_array);
  napi_valuetype callback_type;
  napi_typeof(env, args[3], &callback_type);
  // The range check admits fractions, and the cast truncates them: 1.5 passes and becomes
  // Compression::Gzip.
  if (!fd || !compression || !is_array || callback_type != napi_function || *compression < 0 ||
      *compression > 2) {
    return misuse(env, "copyFiles takes (fd, compression, jobs, callback)");
  }
  // Every job is converted here on the JavaScript thread, because the worker cannot read napi
  // values. The struct is allocated only after the argument checks, and it is deleted before
  // throwing on a bad row, so no async work is ever queued for a call that was refused.
  auto* work = new CopyWork;
  work->source_fd = static_cast<int>(*fd);
  work->compression = static_cast<Compression>(static_cast<int>(*compression));
  uint32_t count = 0;
  napi_get_array_length(env, args[2], &count);
  work->jobs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    napi_value row;
    napi_get_element(env, args[2], i, &row);
    std::optional<CopyJob> job = job_of(env, row);
    if (!job) {
      delete work;
      return misuse(env,
                    "copyFiles: a job is not [fd, name, partial, position, length, size, checksum, "
                    "item, path]");
    }
    work->jobs.push_back(std::move(*job));
  }
  napi_value resource_name;
  napi_create_string_utf8(env, "quillvault.copyFiles", NAPI_AUTO_LENGTH, &resource_name);
  // A reference count of 1 keeps the callback from being collected until copy_complete deletes the
  // reference.
  napi_create_reference(env, args[3], 1, &work->callback);
  napi_create_async_work(env, nullptr, resource_name, copy_execute, copy_complete, work,
                         &work->work);
  napi_queue_async_work(env, work->work);
  // The call itself returns undefined at once; the result arrives only through the callback.
  return nullptr;
}

// releaseMemory(): what a burst of connections left behind goes back to the
// system once the service is idle again: the engine collects its garbage
// and gives back the heap it no longer needs, and the allocator its free
// pages.
napi_value release_memory_call(napi_env /*env*/, napi_callback_info /*info*/) {
  // GetCurrent is null outside an isolate, so the engine step is skipped there.
  // LowMemoryNotification asks V8 for a full collection, and malloc_trim(0) asks glibc to return
  // free heap memory to the system without keeping any padding.
  if (v8::Isolate* isolate = v8::Isolate::GetCurrent()) isolate->LowMemoryNotification();
  malloc_trim(0);
  return nullptr;
}

// Defines eight plain methods on the binding's exports object; none of them has a getter, a setter
// or a data pointer.
napi_value init_binding(napi_env env, napi_value exports) {
  const napi_property_descriptor calls[] = {
      {"checksum", nullptr, checksum_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"adler32", nullptr, adler32_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"openFolder", nullptr, open_folder_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"openRealFolder", nullptr, open_real_folder_call, nullptr, nullptr, nullptr, napi_default,
       nullptr},
      {"entries", nullptr, entries_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"removeEntry", nullptr, remove_entry_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"copyFiles", nullptr, copy_files_call, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"releaseMemory", nullptr, release_memory_call, nullptr, nullptr, nullptr, napi_default,
       nullptr},
  };
  napi_define_properties(env, exports, sizeof calls / sizeof calls[0], calls);
  return exports;
}

}  // namespace

void add_copy_binding(node::Environment* env) {
  // After this, process._linkedBinding(kCopyBindingName) in the start-up script returns the
  // exports object that init_binding filled.
  node::AddLinkedBinding(env, kCopyBindingName, init_binding, NAPI_VERSION);
}

}  // namespace quillvault::launcher
