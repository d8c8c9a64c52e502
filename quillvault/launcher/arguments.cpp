#include "arguments.hpp"

#include <cstdlib>
#include <cstring>

namespace quillvault::launcher {
namespace {

// Nothing is baked into our builds, so the area starts with its terminator;
// the bytes after it leave room to bake.
extern "C" __attribute__((used)) const char quillvault_baked_options[1024] = "";

}  // namespace

std::span<const char> baked_options() { return quillvault_baked_options; }

int append_baked_options(char** argv, std::span<const char> area, int limit) {
  int next = 1;
  const char* cursor = area.data();
  const char* end = area.data() + area.size();
  while (cursor < end && *cursor != '\0' && next <= limit) {
    const std::size_t room = static_cast<std::size_t>(end - cursor);
    const std::size_t length = strnlen(cursor, room);
    if (length == room) break;  // no terminator before the end of the area
    argv[next++] = const_cast<char*>(cursor);
    cursor += length + 1;
  }
  return next;
}

bool entry_marker_wanted() {
  const char* value = std::getenv("PKG_EXECPATH");
  return value == nullptr || std::strcmp(value, kPlainRuntime) != 0;
}

void copy_into_one_block(int argc, char** argv) {
  std::size_t total = 0;
  for (int i = 0; i < argc; ++i) total += std::strlen(argv[i]) + 1;
  char* block = static_cast<char*>(std::malloc(total == 0 ? 1 : total));
  if (block == nullptr) std::abort();
  char* cursor = block;
  for (int i = 0; i < argc; ++i) {
    const std::size_t size = std::strlen(argv[i]) + 1;
    std::memcpy(cursor, argv[i], size);
    argv[i] = cursor;
    cursor += size;
  }
}

RewrittenArguments rewrite_arguments(int argc, char** argv, std::span<const char> baked) {
  // execve allows an empty vector; the runtime needs a program name, which
  // takes an entry the incoming count does not have.
  const int incoming = argc > 0 ? argc : 1;
  char** out = static_cast<char**>(
      std::calloc(static_cast<std::size_t>(incoming) + kExtraSlots, sizeof(char*)));
  if (out == nullptr) std::abort();
  out[0] = argc > 0 ? argv[0] : const_cast<char*>("quillvault");
  const bool marker = entry_marker_wanted();
  int n = append_baked_options(out, baked, kExtraSlots - 1 - (marker ? 1 : 0));
  if (marker) out[n++] = const_cast<char*>(kMarker);
  for (int i = 1; i < argc; ++i) out[n++] = argv[i];
  out[n] = nullptr;
  copy_into_one_block(n, out);
  return {n, out};
}

}  // namespace quillvault::launcher
