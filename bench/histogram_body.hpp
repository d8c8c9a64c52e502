// A PUT /graph body with one plain side x side histogram of count-like
// values, some whole, most with a fraction (smoothed counts), printed as a
// client would: the body the store benchmarks time.
#pragma once

#include <cstdio>
#include <random>
#include <string>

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
