// The store road of PUT /graph as a client sees it, beside simdjson.
//
//   bench_store URL PID [requests] [STORE_BYTES]
//
// 1. One 512x512 histogram as a plain JSON body (about 2.1 MB, values printed
//    as a client prints counts), PUT to URL/graph over one kept-alive HTTPS
//    connection: the whole request (transfer, decoding, keys, store, reply)
//    against simdjson's DOM parse of the same bytes in this process. The
//    figure is the ratio of the two rates; the best of the repeats counts.
// 2. Distinct 256x256 histograms stored one after another: the growth of the
//    service's resident memory (VmRSS of PID) per histogram against the
//    histogram's 256 KiB of floats.
// 3. Twelve 65-byte run-length bodies of 256 MiB each: the resident memory
//    afterwards beside the store budget (STORE_BYTES, given by the script).
#include <curl/curl.h>
#include <simdjson.h>
#include "store_bench.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Client {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::string reply;

  explicit Client(const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, (url + "/graph").c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // HTTP/2 by ALPN unless BENCH_STORE_HTTP1 is set.
    curl_easy_setopt(
        curl, CURLOPT_HTTP_VERSION,
        std::getenv("BENCH_STORE_HTTP1") ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
  }
  ~Client() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }

  void put(const std::string& body) {
    reply.clear();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      std::fprintf(stderr, "PUT /graph failed (status %ld): %s\n", status, reply.c_str());
      std::exit(1);
    }
  }
};

long resident_kib(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_store URL PID [requests] [STORE_BYTES]\n");
    return 2;
  }
  const std::string url = argv[1], pid = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 30;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::mt19937 rng(2024);

  const std::string body = histogram_body(rng, 512);
  Client client(url);
  client.put(body);  // the handshake and the first store happen outside the timing
  const double request = best_seconds(repeats, [&] { client.put(body); });
  const double parse = simdjson_seconds(body, repeats);
  const double mb = static_cast<double>(body.size()) / 1e6;
  std::printf(
      "PUT /graph 512x512 over HTTPS  %.2f MB  %7.1f MB/s   simdjson DOM %7.1f MB/s   ratio %.2f "
      "(goal >= 0.5)\n",
      mb, mb / request, mb / parse, parse / request);

  // Distinct histograms, so each is a new entry; the bodies come and go, the
  // stored floats stay.
  const int kStored =
      std::getenv("BENCH_STORE_COUNT") ? std::atoi(std::getenv("BENCH_STORE_COUNT")) : 1000;
  constexpr double kFloats = 256.0 * 256.0 * sizeof(float);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long before = resident_kib(pid);
  for (int i = 0; i < kStored; ++i) client.put(histogram_body(rng, 256));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long after = resident_kib(pid);
  const double per = (after - before) * 1024.0 / kStored;
  std::printf(
      "stored 256x256 histogram       %.0f bytes resident for %.0f bytes of floats   ratio %.3f "
      "(goal <= 1.1)\n",
      per, kFloats, per / kFloats);
  // Twelve 65-byte bodies of 8192 x 8192 bins each (256 MiB apiece once
  // expanded), against the store budget the script set.
  const long budget_kib = argc > 4 ? std::atol(argv[4]) / 1024 : 0;
  for (int i = 1; i <= 12; ++i) {
    client.put(R"({"histograms":[{"histogram":[67108864,)" + std::to_string(i) +
               R"(],"res":8192}],"gates":[]})");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("twelve 65-byte 8192x8192 PUTs  resident %ld MiB, store budget %ld MiB\n",
              resident_kib(pid) / 1024, budget_kib / 1024);
  curl_global_cleanup();
  return 0;
}
