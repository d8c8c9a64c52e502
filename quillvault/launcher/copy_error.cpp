/*
 * Turns a CopyFailure into the text and the errno name reported to users. describe picks a
 * sentence with a "{}" slot for each kind, message() puts the path into that slot and appends the
 * system's reason, and code() supplies the symbolic name used in that reason and in the JavaScript
 * `code`.
 */
#include "copy_error.hpp"

#include <cstring>
#include <string_view>

namespace quillvault::launcher {

const char* describe(CopyError kind) {
  switch (kind) {
    case CopyError::ReadFailed:
      return "cannot read the packed item {}";
    case CopyError::PayloadEndsEarly:
      return "the executable ends inside the packed item {}";
    case CopyError::DecodeFailed:
      return "Decompression failed: the packed item {} is damaged";
    case CopyError::ChecksumMismatch:
      return "the packed item {} is damaged: its checksum does not match";
    case CopyError::CreateFailed:
      return "cannot create the copy {}";
    case CopyError::WriteFailed:
      return "cannot write the copy {}";
    case CopyError::RenameFailed:
      return "cannot put the copy in place as {}";
    case CopyError::FolderFailed:
      return "cannot open or create the folder {}";
    case CopyError::NotAFolder:
      return "{} is not a folder: the fonts cannot be copied into it";
  }
  // Reached only for a value outside the enum's cases.
  return "copy error {}";
}

std::string CopyFailure::message() const {
  const std::string_view pattern = describe(kind);
  const std::size_t at = pattern.find("{}");
  std::string text;
  // Each pattern has exactly one "{}", so `at` is always found. WriteFailed with the path /x gives
  // "cannot write the copy /x".
  text.append(pattern.substr(0, at)).append(path).append(pattern.substr(at + 2));
  if (error_number != 0) {
    // With EFBIG, this appends ": File too large (EFBIG)".
    text.append(": ").append(std::strerror(error_number)).append(" (").append(code()).append(")");
  }
  return text;
}

const char* CopyFailure::code() const {
  // When no call failed, NotAFolder gives ENOTDIR and every other kind gives EIO.
  if (error_number == 0) return kind == CopyError::NotAFolder ? "ENOTDIR" : "EIO";
  // glibc's strerrorname_np returns null for a number it has no name for, and that falls back to
  // "EIO".
  const char* name = strerrorname_np(error_number);
  return name != nullptr ? name : "EIO";
}

}  // namespace quillvault::launcher
