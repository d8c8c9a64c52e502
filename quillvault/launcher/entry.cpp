// Process entry of the font service executable.
//
// The executable is a copy of the installed runtime that lists this library
// first among its needed libraries. The runtime's start code hands its `main`
// to the C library through __libc_start_main; defining that symbol here lets
// us hand over our own `main` instead, after the C library and every static
// constructor of the runtime have run as usual.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "arguments.hpp"
#include "runtime.hpp"

namespace quillvault::launcher {

namespace {

// Rewrites the arguments and runs the runtime with them; the result is the
// process exit status.
int start_with_rewritten_arguments(int argc, char** argv, char** /*envp*/) {
  const RewrittenArguments rewritten = rewrite_arguments(argc, argv);
  return start_runtime(rewritten.count, rewritten.values);
}

}  // namespace

}  // namespace quillvault::launcher

using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(),
                          void (*)(), void*);

// The runtime binds the symbol at the version it was linked against; the
// version script exports ours under that version.
extern "C" __attribute__((visibility("default"))) int __libc_start_main(
    int (* /*runtime_main*/)(int, char**, char**), int argc, char** argv, void (*init)(),
    void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  auto real = reinterpret_cast<StartMain>(dlvsym(RTLD_NEXT, "__libc_start_main", "GLIBC_2.2.5"));
  if (real == nullptr) real = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  if (real == nullptr) {
    std::fputs("quillvault: the C library start routine is missing\n", stderr);
    std::_Exit(1);
  }
  return real(quillvault::launcher::start_with_rewritten_arguments, argc, argv, init, fini,
              rtld_fini, stack_end);
}
