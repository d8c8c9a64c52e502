/*
 * Renders a CoreError in two forms: display text with a fixed prefix, and the escaped debug form
 * Histogram("...").
 */
#include <core/error.hpp>

#include <core/debug_text.hpp>

namespace plotforge::core {

std::string to_string(const CoreError& error) { return "Histogram Error: " + error.message; }

std::string debug_string(const CoreError& error) { return debug_form("Histogram", error.message); }

}  // namespace plotforge::core
