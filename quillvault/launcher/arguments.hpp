// Rewriting of the process's argument vector before the runtime sees it.
#pragma once

#include <cstddef>

namespace quillvault::launcher {

// Stands where the runtime expects the path of its main script; the prelude
// replaces it with the packed entry point.
inline constexpr const char* kMarker = "PKG_DUMMY_ENTRYPOINT";
// With PKG_EXECPATH set to this text the executable is the plain runtime.
inline constexpr const char* kPlainRuntime = "PKG_INVOKE_NODEJS";
// Room the rewritten vector keeps beyond the incoming arguments.
inline constexpr int kExtraSlots = 64;

// Length of a NUL-terminated text.
std::size_t strlen2(const char* text);

// Copies pointers to the baked options into `argv` from entry 1 on; returns the
// next free index (1 when nothing is baked). At most kExtraSlots - 1 options.
int load_baked(char** argv);

// True unless PKG_EXECPATH holds exactly kPlainRuntime.
bool should_set_dummy();

// Copies the `argc` strings into one new contiguous block, each with its NUL,
// and re-aims the entries of `argv` at the copies. The block lives for the
// rest of the process (the runtime keeps pointers into it).
void adjacent(int argc, char** argv);

// The rewritten vector: argv[0], the baked options, the marker unless the
// plain-runtime switch is set, then argv[1..]. `*out_argc` receives its
// length; the entries are contiguous (see `adjacent`) and NULL-terminated.
char** rewrite_arguments(int argc, char** argv, int* out_argc);

}  // namespace quillvault::launcher
