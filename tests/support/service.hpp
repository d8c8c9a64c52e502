// Starts the real plotforge binary with an environment of the test's choice
// and stops it again. The service logs its listening line at info level; the
// test reads the bound port from it (the service is started on port 0).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plotforge::testing {

using Env = std::map<std::string, std::string>;

struct Exit {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

class Service {
 public:
  // Starts plotforge with `env` added to a clean environment (PATH and HOME
  // kept) and waits until it listens. ORVANE_GRAPHICS_PORT defaults to 0 and
  // PLOTFORGE_LOG to "info".
  // `launcher` runs the binary (e.g. {"prlimit", "--nofile=64"}); empty runs it directly.
  explicit Service(Env env, std::vector<std::string> launcher = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool listening() const { return port_ != 0; }
  int port() const { return port_; }
  std::string url(const std::string& target) const;  // scheme://127.0.0.1:port + target
  // What the service wrote to standard output so far.
  std::string output();
  // Whether the process still runs.
  bool alive();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::string out_;
};

enum class Stdin {
  DevNull,
  OpenPipe,  // a pipe kept open and silent, as a desktop application starts a child
};

// Runs plotforge to its end (or kills it after `limit`) and collects its
// status and output: for start-up failures.
Exit run_to_exit(const Env& env, std::chrono::milliseconds limit = std::chrono::seconds(10),
                 Stdin in = Stdin::DevNull);

// A self-signed certificate and PKCS#8 key for 127.0.0.1, made once per test
// run in a temporary folder.
struct TlsFiles {
  std::string cert;
  std::string key;
  std::string dir;
};
const TlsFiles& tls_files();

// Env for a TLS service using tls_files().
Env tls_env(Env env = {});

}  // namespace plotforge::testing
