// Decoding of PUT /graph bodies by our reader beside simdjson's DOM parse of
// the same bytes, and the content key of a 512x512 histogram beside a memcpy
// of its values.
//
//   bench_json [repeats]   (default 20; the best time of the repeats is shown)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <simdjson.h>
#include <core/part_keys.hpp>
#include <core/requests_decode.hpp>
#include "store_bench.hpp"

namespace {

// A body with a 4096-value x axis (full-precision f64 values) and a small histogram.
std::string axis_body(std::mt19937& rng) {
  std::string body = R"({"x_axis":{"transform":{"ty":"Biex","vector":[)";
  std::uniform_real_distribution<double> value(-1000.0, 262144.0);
  char buf[40];
  for (int i = 0; i < 4096; ++i) {
    if (i) body += ',';
    const int n = std::snprintf(buf, sizeof buf, "%.17g", value(rng));
    body.append(buf, static_cast<std::size_t>(n));
  }
  body += R"(]}},"histograms":[{"inner":[1,2,3,4],"res":2,"compressed":false}]})";
  return body;
}

void compare(const char* name, const std::string& body, int repeats) {
  const auto probe = plotforge::core::decode_json<plotforge::core::StoreGraphRequest>(body);
  if (!probe) {
    std::fprintf(stderr, "%s: %s\n", name, to_string(probe.error()).c_str());
    std::exit(1);
  }
  const double ours = best_seconds(repeats, [&] {
    auto r = plotforge::core::decode_json<plotforge::core::StoreGraphRequest>(body);
    if (!r) std::abort();
  });
  const double theirs = simdjson_seconds(body, repeats);
  const double mb = static_cast<double>(body.size()) / 1e6;
  std::printf("%-26s %8.2f MB  ours %8.1f MB/s  simdjson DOM %8.1f MB/s  ratio %5.1f%%\n", name, mb,
              mb / ours, mb / theirs, 100.0 * theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  std::mt19937 rng(2024);
  compare("histogram 512x512", histogram_body(rng, 512), repeats);
  compare("axis of 4096 values", axis_body(rng), repeats);

  plotforge::core::Histogram histogram;
  histogram.res = 512;
  histogram.values.resize(512 * 512);
  std::uniform_real_distribution<float> value(0.0f, 5000.0f);
  for (float& v : histogram.values) v = value(rng);
  std::uint64_t sink = 0;
  const double key =
      best_seconds(repeats, [&] { sink ^= plotforge::core::content_key(histogram); });
  std::vector<float> copy(histogram.values.size());
  const double copy_time = best_seconds(repeats, [&] {
    std::memcpy(copy.data(), histogram.values.data(), copy.size() * sizeof(float));
    sink ^= static_cast<std::uint64_t>(copy[sink % copy.size()]);
  });
  std::printf("key 512x512 histogram      %8.3f ms   memcpy of its %zu bytes %8.3f ms  (%lu)\n",
              key * 1e3, copy.size() * sizeof(float), copy_time * 1e3,
              static_cast<unsigned long>(sink & 1));
  return 0;
}
