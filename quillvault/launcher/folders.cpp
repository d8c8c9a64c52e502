/*
 * Makes, opens, lists and cleans the copy folders through descriptors, and turns each system error
 * into a CopyFailure that carries the errno and a path for messages. open_folder works by absolute
 * path and follows links. open_real_folder then opens a child relative to a held descriptor and
 * never goes through a link. folder_entries and remove_entry act on names inside such a
 * descriptor, and each descriptor returned here belongs to the caller.
 */
#include "folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillvault::launcher {
namespace {

// O_DIRECTORY makes open fail with ENOTDIR on anything that is not a folder, which
// open_real_folder relies on.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

CopyFailure folder_failure(int error_number, const std::string& shown) {
  return CopyFailure{CopyError::FolderFailed, error_number, shown};
}

}  // namespace

Expected<int> open_folder(const std::string& path, bool make_missing) {
  if (make_missing) {
    // Visits each prefix that ends before a slash and then the whole path: "/a/b" makes "/a" and
    // then "/a/b". The search starts at 1 so the leading slash gives no empty prefix.
    for (std::size_t end = path.find('/', 1); ; end = path.find('/', end + 1)) {
      const std::string folder = path.substr(0, end);
      // The first real failure stops the walk and names that prefix with its own errno, so a file
      // in the way reports ENOTDIR for the folder below it.
      if (!folder.empty() && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return folder_failure(errno, folder);
      }
      if (end == std::string::npos) break;
    }
  }
  const int fd = open(path.c_str(), kFolderFlags);
  if (fd < 0) return folder_failure(errno, path);
  return fd;
}

Expected<int> open_real_folder(int parent_fd, const std::string& name, const std::string& shown) {
  // Another start may make, remove or replace the same folder meanwhile;
  // each round sees what stands there now.
  for (int round = 0; round < 8; ++round) {
    const int fd = openat(parent_fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0) return fd;
    const int error_number = errno;
    // A missing name is made and the next round opens it; EEXIST means another start made it
    // first, which that round opens all the same.
    if (error_number == ENOENT) {
      if (mkdirat(parent_fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return folder_failure(errno, shown);
      }
      continue;
    }
    // ELOOP: a link; ENOTDIR: something that is no folder.
    if (error_number != ELOOP && error_number != ENOTDIR) return folder_failure(error_number, shown);
    struct stat st {};
    // The errno is kept above because this lstat overwrites it; ENOENT here means the name
    // vanished between the two calls, so the round starts over.
    if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return folder_failure(errno, shown);
    }
    // Only the link itself is unlinked; the next round finds the name missing and makes a real
    // folder there.
    if (S_ISLNK(st.st_mode)) {
      if (unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        return folder_failure(errno, shown);
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return CopyFailure{CopyError::NotAFolder, 0, shown};
  }
  // Every round found the name changed again, so the failure is reported as ELOOP.
  return folder_failure(ELOOP, shown);
}

Expected<std::vector<FolderEntry>> folder_entries(int folder_fd, const std::string& suffix,
                                                  const std::string& shown) {
  // fdopendir takes the descriptor over; the caller keeps its own.
  const int listing_fd = openat(folder_fd, ".", kFolderFlags);
  if (listing_fd < 0) return folder_failure(errno, shown);
  DIR* dir = fdopendir(listing_fd);
  if (dir == nullptr) {
    const int error_number = errno;
    close(listing_fd);
    return folder_failure(error_number, shown);
  }
  std::vector<FolderEntry> entries;
  // readdir also yields "." and "..", and the suffix test drops them unless they end in the
  // suffix.
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    struct stat st {};
    if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // The time is in milliseconds: tv_sec 2 and tv_nsec 500000000 give 2500.0. Because lstat is
    // used, a link never counts as a file.
    entries.push_back({name, S_ISREG(st.st_mode),
                       static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                           static_cast<double>(st.st_mtim.tv_nsec) / 1e6});
  }
  closedir(dir);
  return entries;
}

Expected<bool> remove_entry(int folder_fd, const std::string& name, const std::string& shown) {
  // ENOENT counts as success, so a second removal of the same name also gives true.
  if (unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return folder_failure(errno, shown + "/" + name);
  }
  return true;
}

}  // namespace quillvault::launcher
