// Start-up of the real binary: configuration errors, bind and TLS failures,
// and what it logs.
#include "support/client.hpp"
#include "support/service.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace plotforge::testing {
namespace {

// A substring test that keeps the assertions below short.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// None of these pairs parse as a socket address: a host name, an unbracketed IPv6 literal, port
// 70000 (above 65535), a service name, and an empty port. Each one stops start-up.
TEST(StartUp, AddressesThatDoNotParseStopStartUp) {
  const struct {
    const char* host;
    const char* port;
  } cases[] = {{"localhost", "3001"},
               {"::1", "3001"},
               {"127.0.0.1", "70000"},
               {"127.0.0.1", "http"},
               {"127.0.0.1", ""}};
  for (const auto& c : cases) {
    // NO_GPU and the plain protocol keep GPU and TLS setup out of the way, so the address parse
    // alone decides the result.
    Exit e = run_to_exit({{"ORVANE_GRAPHICS_HOST", c.host},
                          {"ORVANE_GRAPHICS_PORT", c.port},
                          {"NO_GPU", "1"},
                          {"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    EXPECT_NE(e.status, 0) << c.host << ":" << c.port;
    // The error must repeat host:port exactly as given.
    EXPECT_TRUE(contains(e.err, std::string(c.host) + ":" + c.port)) << e.err;
    EXPECT_TRUE(contains(e.err, "not a valid socket address")) << e.err;
  }
}

TEST(StartUp, IPv6HostInBrackets) {
  // A bracketed IPv6 host is accepted, and the listening line keeps the brackets.
  Service s(Env{{"ORVANE_GRAPHICS_HOST", "[::1]"}, {"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  EXPECT_TRUE(contains(s.output(), "listening on http://[::1]:")) << s.output();
  // The client reaches the service with the same bracketed literal.
  Answer a = fetch({"GET", "http://[::1]:" + std::to_string(s.port()) + "/graph?"});
  EXPECT_EQ(a.status, 204);
}

TEST(StartUp, PortInUseStopsWithTheBindError) {
  // Binding the zeroed address on loopback with port 0 lets the kernel pick a free port, which
  // getsockname reads back. listen keeps that port taken while the binary tries to bind it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string port = std::to_string(ntohs(addr.sin_port));

  // The bind failure must look the same with NO_GPU set to "1" and to "0".
  for (const char* no_gpu : {"1", "0"}) {
    Exit e = run_to_exit(
        {{"ORVANE_GRAPHICS_PORT", port}, {"NO_GPU", no_gpu}, {"ORVANE_GRAPHICS_PROTOCOL", "http"}});
    EXPECT_NE(e.status, 0);
    EXPECT_TRUE(contains(e.err, "error binding to 127.0.0.1:" + port + ": ")) << e.err;
  }
  close(fd);
}

TEST(StartUp, HttpsNeedsUsableTlsMaterial) {
  // With no protocol or TLS settings, start-up fails and names both TLS variables.
  Exit missing = run_to_exit({{"NO_GPU", "1"}, {"ORVANE_GRAPHICS_PORT", "0"}});
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(contains(missing.err, "ORVANE_GRAPHICS_TLS_CERT")) << missing.err;
  EXPECT_TRUE(contains(missing.err, "ORVANE_GRAPHICS_TLS_KEY")) << missing.err;

  // The garbage file goes into tls_files()'s directory, next to the usable certificate and key.
  std::string garbage = tls_files().dir + "/garbage.pem";
  std::ofstream(garbage) << "not a pem file\n";
  // Passing the certificate file as the key gives a PEM that holds no private key.
  std::string cert_only = tls_files().cert;
  const struct {
    std::string cert, key, reason;
  } cases[] = {
      {garbage, tls_files().key, "certificate parse error"},
      {tls_files().cert, garbage, "key contains no private key"},
      {tls_files().cert, cert_only, "key contains no private key"},
      {tls_files().cert, "/nonexistent/key.pem", "/nonexistent/key.pem"},
  };
  for (const auto& c : cases) {
    Exit e = run_to_exit({{"NO_GPU", "1"},
                          {"ORVANE_GRAPHICS_PORT", "0"},
                          {"ORVANE_GRAPHICS_TLS_CERT", c.cert},
                          {"ORVANE_GRAPHICS_TLS_KEY", c.key}});
    EXPECT_NE(e.status, 0);
    // TLS material errors are reported under the bind error for port 0.
    EXPECT_TRUE(contains(e.err, "error binding to 127.0.0.1:0: ")) << e.err;
    EXPECT_TRUE(contains(e.err, c.reason)) << e.err;
  }
}

// OpenSSL's own pass-phrase prompt would read the terminal or standard input
// and leave start-up waiting there; start-up stops at once instead.
TEST(StartUp, EncryptedKeysStopStartUpWithoutAPrompt) {
  // Two encrypted copies of the test key, one in each PEM encryption format, are made with the
  // openssl command line.
  const std::string dir = tls_files().dir;
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"pkcs8.pem", "openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret -in "},
      {"traditional.pem", "openssl rsa -aes128 -traditional -passout pass:secret -in "},
  };
  for (const auto& c : cases) {
    std::string key = dir + "/" + c.name;
    // openssl's stderr is discarded. A nonzero exit from the command fails the assertion and stops
    // the test.
    std::string command = c.command + tls_files().key + " -out " + key + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto start = std::chrono::steady_clock::now();
    Exit e = run_to_exit({{"NO_GPU", "1"},
                          {"ORVANE_GRAPHICS_PORT", "0"},
                          {"ORVANE_GRAPHICS_TLS_CERT", tls_files().cert},
                          {"ORVANE_GRAPHICS_TLS_KEY", key}},
                         std::chrono::seconds(10), Stdin::OpenPipe);
    // Exactly 1: start-up reports the error and exits; it is not killed.
    EXPECT_EQ(e.status, 1) << c.name << ": " << e.err;
    EXPECT_TRUE(contains(e.err,
                         "error binding to 127.0.0.1:0: key contains an invalid key, the "
                         "key is encrypted"))
        << c.name << ": " << e.err;
    // 5 seconds is under the 10 given to run_to_exit, so a waiting prompt fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

TEST(StartUp, WorkerCountMustBeAPositiveNumber) {
  // Zero, a non-number and a negative value all fail while the runtime is being built.
  for (const char* bad : {"0", "many", "-1"}) {
    Exit e = run_to_exit({{"PLOTFORGE_WORKER_THREADS", bad}, {"NO_GPU", "1"}});
    EXPECT_NE(e.status, 0);
    EXPECT_TRUE(contains(e.err, "Failed building the Runtime: ")) << e.err;
  }
  // One worker thread, the smallest count, is enough to serve a request.
  Service one(Env{{"PLOTFORGE_WORKER_THREADS", "1"}, {"NO_GPU", "1"}});
  ASSERT_TRUE(one.listening());
  EXPECT_EQ(fetch({"GET", one.url("/graph?")}).status, 204);
}

// These runs are killed after 700 ms, and the listening line must name the port. So a free port is
// found here by binding to port 0 and then closing the socket before the binary uses it.
TEST(Logging, DefaultFilterFollowsSkarv) {
  // The default filter is "error": a quiet start. The port is read from the
  // listening line, so these start on a port found here.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string port = std::to_string(ntohs(addr.sin_port));
  close(fd);

  const struct {
    const char* skarv;  // nullptr: unset
    const char* filter;
    // logs_start tells whether both the NO_GPU warning and the listening line are expected.
    bool logs_start;
  } cases[] = {
      {nullptr, nullptr, false},         {"graph", nullptr, false},
      {"GRAPHIC", nullptr, false},       {"Graphics-Debug", nullptr, true},
      {"Graphics-Debug", "warn", false},
  };
  // Only the exact value "Graphics-Debug" turns on start-up logging. A PLOTFORGE_LOG filter of
  // warn then overrides it.
  for (const auto& c : cases) {
    Env env{{"NO_GPU", "1"}, {"ORVANE_GRAPHICS_PORT", port}, {"ORVANE_GRAPHICS_PROTOCOL", "http"}};
    if (c.skarv) env["SKARV"] = c.skarv;
    if (c.filter) env["PLOTFORGE_LOG"] = c.filter;
    // Runs until killed; whatever it logged at start is in `out`.
    Exit e = run_to_exit(env, std::chrono::milliseconds(700));
    // Start-up logging prints lines that begin with "[" and carry the level and the server target.
    if (c.logs_start) {
      EXPECT_TRUE(contains(e.out, " WARN  server] NO_GPU Set, No Images Will Be Generated\n"))
          << e.out;
      EXPECT_TRUE(contains(e.out, "] listening on http://127.0.0.1:" + port + "\n")) << e.out;
      EXPECT_EQ(e.out.rfind("[", 0), 0u);
    } else if (c.filter) {
      EXPECT_TRUE(contains(e.out, "NO_GPU Set")) << e.out;
      EXPECT_FALSE(contains(e.out, "listening")) << e.out;
    } else {
      // By default nothing at all is written, not even the NO_GPU warning.
      EXPECT_EQ(e.out, "") << (c.skarv ? c.skarv : "(unset)");
    }
  }
}

// The 500 from an invalid query is logged with its rejection detail. The 404 is not logged.
TEST(Logging, RequestFailuresAreLoggedWithTheirDetail) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  EXPECT_EQ(fetch({"GET", s.url("/graph")}).status, 500);
  EXPECT_EQ(fetch({"GET", s.url("/charts")}).status, 404);
  // The output is read after both requests, so both have had the chance to be logged.
  std::string out = s.output();
  EXPECT_TRUE(contains(out, " ERROR server] Unhandled Error: Rejection(InvalidQuery)\n")) << out;
  // A plain not found logs nothing.
  EXPECT_FALSE(contains(out, "NOT_FOUND")) << out;
}

}  // namespace
}  // namespace plotforge::testing
