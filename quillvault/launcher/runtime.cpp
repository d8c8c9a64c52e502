#include "runtime.hpp"

#include <node.h>
#include <node_version.h>
#include <uv.h>
#include <v8-version.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "copy_binding.hpp"
#include "runtime_version.hpp"

namespace quillvault::launcher {

// The bootstrap script's text, generated from bootstrap.js at build time.
extern const char kBootstrapSource[];

namespace {

// The runtime this library was compiled against, where the packer reads it
// to refuse packing it with another.
extern "C" __attribute__((used)) const char quillvault_built_for_runtime[] =
    "quillvault-runtime:" NODE_VERSION;

// The runtime inside the executable must be the one whose headers we were
// compiled with: the calls below and the prelude lean on its internals.
// Before it starts, only its engine can tell its version, and every release
// line of the runtime has an engine line of its own.
bool runtime_is_the_one_built_for(const char* program) {
  const char* running = v8::V8::GetVersion();
  if (same_engine_line(running, V8_MAJOR_VERSION, V8_MINOR_VERSION)) return true;
  std::fprintf(stderr,
               "%s: the start-up library was built for Node.js %s (engine %d.%d), but the "
               "executable's runtime has engine %s\n",
               program, NODE_VERSION, V8_MAJOR_VERSION, V8_MINOR_VERSION, running);
  return false;
}

void print_errors(const char* program, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "%s: %s\n", program, e.c_str());
}

// An environment variable taken out of the environment for a while and put
// back as it was.
class SetAside {
 public:
  SetAside(const char* name, bool wanted) : name_(name) {
    const char* value = wanted ? std::getenv(name) : nullptr;
    if (value != nullptr) {
      value_ = value;
      unsetenv(name);
    }
  }
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
  ~SetAside() {
    if (value_) setenv(name_, value_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// Starts an environment whose start-up runs the bootstrap script in place of
// the runtime's own choice of main script.
int run_bootstrap(int argc, char** argv) {
  argv = uv_setup_args(argc, argv);
  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<node::InitializationResult> init;
  {
    // With NODE_EXTRA_CA_CERTS set, the runtime builds its whole store of
    // trusted authorities while it initialises: its bundled ones and the
    // file's, about 90 ms here. Only TLS clients use that store, and the
    // packed service is a server with an authority of its own, so the
    // runtime initialises without the variable when it runs the service
    // (the executable started as a child of itself, with PKG_EXECPATH set,
    // runs whatever script it is given and keeps the store). The variable
    // is back in the environment before any script runs.
    const SetAside extra_authorities("NODE_EXTRA_CA_CERTS", std::getenv("PKG_EXECPATH") == nullptr);
    init = node::InitializeOncePerProcess(args, node::ProcessInitializationFlags::kNoFlags);
  }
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
    add_copy_binding(env);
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
  if (!runtime_is_the_one_built_for(argv[0])) return 1;
  if (!entry_marker_wanted()) return node::Start(argc, argv);
  return run_bootstrap(argc, argv);
}

}  // namespace quillvault::launcher
