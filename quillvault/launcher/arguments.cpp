#include "arguments.hpp"

#include <cstdlib>
#include <cstring>

namespace quillvault::launcher {
namespace {

// Runtime options fixed at pack time: NUL-terminated strings one after
// another, ended by an empty string. Nothing is baked into our builds, so the
// area starts with its terminator; the bytes after it leave room to bake.
extern "C" __attribute__((used)) const char quillvault_baked_options[1024] = "";

}  // namespace

std::size_t strlen2(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int load_baked(char** argv) {
  int next = 1;
  const char* cursor = quillvault_baked_options;
  const char* end = quillvault_baked_options + sizeof quillvault_baked_options;
  while (cursor < end && *cursor != '\0' && next < kExtraSlots) {
    argv[next++] = const_cast<char*>(cursor);
    cursor += strlen2(cursor) + 1;
  }
  return next;
}

bool should_set_dummy() {
  const char* value = std::getenv("PKG_EXECPATH");
  return value == nullptr || std::strcmp(value, kPlainRuntime) != 0;
}

void adjacent(int argc, char** argv) {
  std::size_t total = 0;
  for (int i = 0; i < argc; ++i) total += strlen2(argv[i]) + 1;
  char* block = static_cast<char*>(std::malloc(total == 0 ? 1 : total));
  if (block == nullptr) std::abort();
  char* cursor = block;
  for (int i = 0; i < argc; ++i) {
    std::size_t len = strlen2(argv[i]) + 1;
    std::memcpy(cursor, argv[i], len);
    argv[i] = cursor;
    cursor += len;
  }
}

char** rewrite_arguments(int argc, char** argv, int* out_argc) {
  // One more than argc + 64 for the terminating NULL the runtime expects.
  char** out = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + kExtraSlots + 1, sizeof(char*)));
  if (out == nullptr) std::abort();
  // execve allows an empty vector; the runtime needs a program name.
  out[0] = argc > 0 ? argv[0] : const_cast<char*>("quillvault");
  int n = load_baked(out);
  if (should_set_dummy()) out[n++] = const_cast<char*>(kMarker);
  for (int i = 1; i < argc; ++i) out[n++] = argv[i];
  out[n] = nullptr;
  adjacent(n, out);
  *out_argc = n;
  return out;
}

}  // namespace quillvault::launcher
