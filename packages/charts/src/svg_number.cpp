#include "charts/svg_number.hpp"

#include <charconv>
#include <cmath>

namespace plotforge::charts {

bool append_number64(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  // The longest fixed form of a double is about 330 characters (1e308).
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ptr);
  return true;
}

}  // namespace plotforge::charts
