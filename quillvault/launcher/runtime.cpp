#include "runtime.hpp"

#include <node.h>
#include <uv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.hpp"

namespace quillvault::launcher {

// The bootstrap script's text, generated from bootstrap.js at build time.
extern const char kBootstrapSource[];

namespace {

void print_errors(const char* program, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "%s: %s\n", program, e.c_str());
}

// Starts an environment whose start-up runs the bootstrap script in place of
// the runtime's own choice of main script.
int run_bootstrap(int argc, char** argv) {
  argv = uv_setup_args(argc, argv);
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<node::InitializationResult> init =
      node::InitializeOncePerProcess(args, node::ProcessInitializationFlags::kNoFlags);
  print_errors(argv[0], init->errors());
  if (init->early_return()) return init->exit_code();

  int status = 1;
  {
    std::vector<std::string> errors;
    // Start from the runtime's built-in start-up snapshot, as its own entry
    // does: bootstrapping from scratch costs several hundred milliseconds.
    node::EmbedderSnapshotData::Pointer snapshot =
        node::EmbedderSnapshotData::BuiltinSnapshotData();
    std::unique_ptr<node::CommonEnvironmentSetup> setup =
        snapshot ? node::CommonEnvironmentSetup::CreateFromSnapshot(
                       init->platform(), &errors, snapshot.get(), init->args(), init->exec_args())
                 : node::CommonEnvironmentSetup::Create(init->platform(), &errors, init->args(),
                                                        init->exec_args());
    if (!setup) {
      print_errors(argv[0], errors);
      node::TearDownOncePerProcess();
      return 1;
    }
    v8::Isolate* isolate = setup->isolate();
    node::Environment* env = setup->env();
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(setup->context());
    if (!node::LoadEnvironment(env, kBootstrapSource).IsEmpty()) {
      status = node::SpinEventLoop(env).FromMaybe(1);
    }
    node::Stop(env);
  }
  node::TearDownOncePerProcess();
  return status;
}

}  // namespace

int start_runtime(int argc, char** argv) {
  if (!entry_marker_wanted()) return node::Start(argc, argv);
  return run_bootstrap(argc, argv);
}

}  // namespace quillvault::launcher
