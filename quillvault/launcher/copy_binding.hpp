// The native copy, offered to the bootstrap script and the prelude.
#pragma once

namespace node {
class Environment;
}

namespace quillvault::launcher {

inline constexpr const char* kCopyBindingName = "quillvault_copy";

// Adds the binding kCopyBindingName to `env`, before its start-up script runs.
void add_copy_binding(node::Environment* env);

}  // namespace quillvault::launcher
