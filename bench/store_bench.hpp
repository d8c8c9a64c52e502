// What the store benchmarks share: their body, their timing, and simdjson's
// DOM parse as the yardstick.
#pragma once

#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// The best of `repeats` runs of f, in seconds.
template <class F>
double best_seconds(int repeats, F&& f) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

// The best time of simdjson's DOM parse of `body`.
inline double simdjson_seconds(const std::string& body, int repeats) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(body);
  return best_seconds(repeats, [&] {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) std::abort();
  });
}

// A PUT /graph body with one plain side x side histogram of count-like
// values, some whole, most with a fraction (smoothed counts), printed as a
// client would.
inline std::string histogram_body(std::mt19937& rng, int side) {
  std::string body = R"({"histograms":[{"inner":[)";
  std::uniform_real_distribution<double> value(0.0, 5000.0);
  char buf[32];
  for (int i = 0; i < side * side; ++i) {
    if (i) body += ',';
    const double v = value(rng);
    const int n = (i % 4 == 0) ? std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v))
                               : std::snprintf(buf, sizeof buf, "%.6g", v);
    body.append(buf, static_cast<std::size_t>(n));
  }
  body += R"(],"res":)" + std::to_string(side) + R"(,"compressed":false}]})";
  return body;
}
