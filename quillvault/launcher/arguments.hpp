// Rewriting of the process's argument vector before the runtime sees it.
#pragma once

#include <span>

namespace quillvault::launcher {

// Stands where the runtime expects the path of its main script; the prelude
// replaces it with the packed entry point.
inline constexpr const char* kMarker = "PKG_DUMMY_ENTRYPOINT";
// With PKG_EXECPATH set to this text the executable is the plain runtime.
inline constexpr const char* kPlainRuntime = "PKG_INVOKE_NODEJS";
// Room the rewritten vector keeps beyond the incoming arguments, its
// terminating NULL included: the baked options and the marker together take
// at most kExtraSlots - 1 entries.
inline constexpr int kExtraSlots = 64;

// The runtime options baked into this library at pack time: NUL-terminated
// strings one after another, ended by an empty string.
std::span<const char> baked_options();

// Copies pointers to the options of `area` into `argv` from entry 1 on and
// returns the next free index (1 when nothing is baked). Takes at most
// `limit` options, and none that is not terminated inside `area`.
int append_baked_options(char** argv, std::span<const char> area, int limit);

// True unless PKG_EXECPATH holds exactly kPlainRuntime.
bool entry_marker_wanted();

// Copies the `argc` strings into one new contiguous block, each with its NUL,
// and re-aims the entries of `argv` at the copies. The block lives for the
// rest of the process (the runtime keeps pointers into it).
void copy_into_one_block(int argc, char** argv);

struct RewrittenArguments {
  int count;
  // `count` entries and a terminating NULL; the strings are contiguous (see
  // `copy_into_one_block`).
  char** values;
};

// The rewritten vector: argv[0] (a stand-in name when the incoming vector is
// empty), the baked options, the marker unless the plain-runtime switch is
// set, then argv[1..]. Baked options past the room left beside the marker
// are dropped.
RewrittenArguments rewrite_arguments(int argc, char** argv,
                                     std::span<const char> baked = baked_options());

}  // namespace quillvault::launcher
