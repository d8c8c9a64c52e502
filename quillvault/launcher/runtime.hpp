// Starting the runtime with a rewritten argument vector.
#pragma once

namespace quillvault::launcher {

// Runs the runtime with (argc, argv) and returns its exit status. When the
// marker argument is present the runtime runs the bootstrap script, which
// loads the prelude from the executable; otherwise it starts as the plain
// runtime would.
int start_runtime(int argc, char** argv);

}  // namespace quillvault::launcher
