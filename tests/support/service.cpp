/*
 * Starts the plotforge binary as a child process with a rebuilt environment and reads its output
 * through pipes. Service merges the child's standard error into standard output and reads that
 * pipe until a "listening on " line gives it the port. On destruction it kills and reaps the
 * child. run_to_exit instead reads standard output and standard error separately until both close
 * or the limit passes, then reports the exit status. tls_files creates one self-signed certificate
 * per process with the openssl command, and tls_env points the service's environment at it.
 */
#include "support/service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace plotforge::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Only the listed variables are inherited; `extra` is applied after them, so it overrides any of
// them, and the map keeps one value per name in sorted order.
std::vector<std::string> make_env(const Env& extra) {
  Env env;
  for (const char* keep :
       {"PATH", "HOME", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "TSAN_OPTIONS", "VK_ICD_FILENAMES"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// With `err_fd` null, standard error goes to the standard output pipe. With
// `in_fd` null, standard input is /dev/null; else a pipe whose writing end
// `in_fd` receives.
int spawn(const Env& env, int* out_fd, int* err_fd, const std::vector<std::string>& launcher = {},
          int* in_fd = nullptr) {
  // The stdin pipe stays at -1 unless `in_fd` asks for one.
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto descriptors 0 to
  // 2 do not carry the flag, so only those survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (in_fd && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd ? err_pipe[1] : out_pipe[1], 2);
  if (in_fd) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }

  // These strings own the bytes that envp and argv point into, so they must outlive the
  // posix_spawnp call.
  auto strings = make_env(env);
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launcher;
  // The binary follows the launcher words, so {"prlimit", "--nofile=48"} runs "prlimit --nofile=48
  // <binary>"; posix_spawnp looks argv[0] up in PATH.
  args.push_back(PLOTFORGE_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends, so a read sees end of file once the child and its descendants
  // exit.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_fd) {
    close(in_pipe[0]);
    *in_fd = in_pipe[1];
  }
  // posix_spawnp returns an error number instead of setting errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  *out_fd = out_pipe[0];
  if (err_fd) {
    *err_fd = err_pipe[0];
  } else {
    close(err_pipe[0]);
  }
  return pid;
}

// Appends what `fd` has now (waiting up to `wait_ms`); false at end of file.
bool read_some(int fd, std::string& into, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout or poll error still counts as open; only a read of 0 bytes or a read error reports
  // end of file.
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Service::Service(Env env, std::vector<std::string> launcher) {
  // Port 0 lets the system pick a free port, which is read back from the log line.
  if (!env.count("ORVANE_GRAPHICS_PORT")) env["ORVANE_GRAPHICS_PORT"] = "0";
  if (!env.count("PLOTFORGE_LOG")) env["PLOTFORGE_LOG"] = "info";
  if (!env.count("ORVANE_GRAPHICS_PROTOCOL")) env["ORVANE_GRAPHICS_PROTOCOL"] = "http";
  tls_ = env["ORVANE_GRAPHICS_PROTOCOL"] == "https";
  // Standard error joins standard output, so that nothing the service writes
  // there (a sanitizer report) meets a closed pipe.
  pid_ = spawn(env, &out_fd_, nullptr, launcher);
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    auto at = out_.find("listening on ");
    if (at != std::string::npos) {
      auto eol = out_.find('\n', at);
      if (eol != std::string::npos) {
        auto colon = out_.rfind(':', eol);
        port_ = std::atoi(out_.substr(colon + 1, eol - colon - 1).c_str());
        return;
      }
    }
    if (!read_some(out_fd_, out_, 100)) break;
  }
}

// SIGKILL is followed by waitpid so that the child is reaped.
Service::~Service() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string Service::url(const std::string& target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
}

std::string Service::output() {
  // Reads in 50 ms steps while data keeps arriving and stops at the first moment nothing is ready;
  // everything read since start-up is returned.
  while (read_some(out_fd_, out_, 50) && !out_.empty()) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  return out_;
}

// waitpid with WNOHANG returns 0 while the child runs; once it has exited, this call reaps it.
bool Service::alive() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

Exit run_to_exit(const Env& env, std::chrono::milliseconds limit, Stdin in) {
  int out_fd, err_fd, in_fd = -1;
  pid_t pid = spawn(env, &out_fd, &err_fd, {}, in == Stdin::OpenPipe ? &in_fd : nullptr);
  Exit result;
  auto deadline = Clock::now() + limit;
  bool out_open = true, err_open = true;
  // Short alternating waits drain both pipes, so neither fills up and blocks the child.
  while ((out_open || err_open) && Clock::now() < deadline) {
    if (out_open) out_open = read_some(out_fd, result.out, 20);
    if (err_open) err_open = read_some(err_fd, result.err, 20);
  }
  // A pipe still open at the deadline means the child is still running, so it is killed before the
  // blocking waitpid.
  if (out_open || err_open) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_fd);
  close(err_fd);
  if (in_fd >= 0) close(in_fd);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const TlsFiles& tls_files() {
  // The static is initialised on the first call only; if the initialiser throws, the next call
  // tries again.
  static const TlsFiles files = [] {
    char dir[] = "/tmp/plotforge-tls-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    TlsFiles f{std::string(dir) + "/cert.pem", std::string(dir) + "/key.pem", dir};
    // -nodes leaves the key unencrypted so the service can load it; the IP subjectAltName names
    // 127.0.0.1.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        f.key + " -out " + f.cert + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
    return f;
  }();
  return files;
}

Env tls_env(Env env) {
  // The Service constructor reads this protocol value to choose the https scheme in url().
  env["ORVANE_GRAPHICS_PROTOCOL"] = "https";
  env["ORVANE_GRAPHICS_TLS_CERT"] = tls_files().cert;
  env["ORVANE_GRAPHICS_TLS_KEY"] = tls_files().key;
  return env;
}

}  // namespace plotforge::testing
