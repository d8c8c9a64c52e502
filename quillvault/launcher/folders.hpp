// The folders the fonts are copied into, held as descriptors: once a folder
// is open, every file is made relative to it, so renaming the folder or
// putting a link in its place later changes nothing about where the copies go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "copy_error.hpp"

namespace quillvault::launcher {

// Opens the folder `path` (an absolute path), making it and its missing
// parents first (mode 0777 before the umask) when `make_missing` is set.
// Links are followed: these are the user's own folders above the storage
// folder. Success: its descriptor (close-on-exec). FolderFailed with the
// errno and the folder that could not be made or opened (the real errno:
// EROFS on a read-only file system, not the ENOENT of the missing folder).
[[nodiscard]] Expected<int> open_folder(const std::string& path, bool make_missing);

// Opens the folder `name` inside `parent_fd` without following a link,
// making it (mode 0777 before the umask) when it is missing. A link in its
// place is removed (its target is left alone) and a folder made instead.
// `shown` is the folder's path for messages. Success: its descriptor.
// NotAFolder when something else stands there; FolderFailed with the errno
// when it cannot be opened, made or a link cannot be removed (a read-only
// folder gives EROFS or EACCES here).
[[nodiscard]] Expected<int> open_real_folder(int parent_fd, const std::string& name,
                                             const std::string& shown);

struct FolderEntry {
  std::string name;
  bool is_file;
  double mtime_ms;
};

// The entries of the folder `folder_fd` whose names end in `suffix`, with
// what lstat tells of them. FolderFailed when the folder cannot be read.
[[nodiscard]] Expected<std::vector<FolderEntry>> folder_entries(int folder_fd,
                                                                const std::string& suffix,
                                                                const std::string& shown);

// Removes the file `name` inside `folder_fd` (a missing one counts as
// removed). Success: true. FolderFailed with the errno otherwise.
[[nodiscard]] Expected<bool> remove_entry(int folder_fd, const std::string& name,
                                          const std::string& shown);

}  // namespace quillvault::launcher
