// Errors of the font copy and of the folders it copies into.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillvault::launcher {

enum class CopyError {
  ReadFailed,        // the stored bytes could not be read from the executable
  PayloadEndsEarly,  // the item lies (partly) past the end of the executable
  DecodeFailed,      // the stored bytes are no complete compressed stream of the stored size
  ChecksumMismatch,  // the stored bytes are not the ones the packer wrote
  CreateFailed,      // the private copy could not be created
  WriteFailed,       // writing or closing the private copy failed (a full disk, for one)
  RenameFailed,      // the private copy could not take the font's name
  FolderFailed,      // a destination folder could not be opened or made
  NotAFolder,        // something other than a folder stands where one must be
};

// What went wrong, in words, with "{}" where the path goes.
const char* describe(CopyError kind);

struct CopyFailure {
  CopyError kind;
  int error_number = 0;  // errno of the failed call, 0 when no call failed
  // The item's path for the payload errors, the file or folder written otherwise.
  std::string path;

  // One line naming the path, then the system's reason when a call failed.
  std::string message() const;
  // The errno's symbolic name ("ENOSPC"), or "EIO" for damaged items.
  const char* code() const;
};

// A value or the failure that stopped it.
template <class T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}
  Expected(CopyFailure failure) : state_(std::move(failure)) {}
  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  const CopyFailure& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, CopyFailure> state_;
};

}  // namespace quillvault::launcher
