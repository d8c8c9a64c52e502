/*
 * Gives a ServerError three views: display text (a kind prefix plus the payload), a debug form
 * Kind(payload), and an HTTP status. The payload is a variant visited with the payload_display and
 * payload_debug overloads, one per alternative type. Any new payload type therefore needs both
 * overloads before to_string and debug_string compile.
 */
#include <server/error.hpp>

#include <core/debug_text.hpp>

namespace plotforge::server {
namespace {

// Some prefixes differ from kind_name: Img shows "Image", Io shows "IO" and SpectralGraphs shows
// "SpectralGraph". Both Work kinds share one prefix. The final return is reached only for a value
// outside the enumerators.
const char* prefix(ServerErrorKind kind) {
  switch (kind) {
    case ServerErrorKind::Base64:
      return "Base64 Error: ";
    case ServerErrorKind::Cache:
      return "Cache Error: ";
    case ServerErrorKind::Core:
      return "Core Error: ";
    case ServerErrorKind::Img:
      return "Image Error: ";
    case ServerErrorKind::Io:
      return "IO Error: ";
    case ServerErrorKind::Request:
      return "Request Error: ";
    case ServerErrorKind::QueryText:
      return "QueryText Error: ";
    case ServerErrorKind::Graphics:
      return "Graphics Error: ";
    case ServerErrorKind::Charts:
      return "Charts Error: ";
    case ServerErrorKind::SpectralGraphs:
      return "SpectralGraph Error: ";
    case ServerErrorKind::StoreBudget:
      return "Store Error: ";
    case ServerErrorKind::WorkBudget:
    case ServerErrorKind::WorkBusy:
      return "Work Error: ";
  }
  return "";
}

// For ENOENT this gives "No such file or directory (os error 2)".
std::string io_message(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string payload_display(const std::string& text) { return text; }
std::string payload_display(const std::error_code& ec) { return io_message(ec); }
std::string payload_display(const core::CoreError& e) { return core::to_string(e); }
std::string payload_display(const graphics::GraphicsError& e) { return graphics::to_string(e); }

// Text is quoted with escapes, so bad "x" becomes "bad \"x\"" inside Request(...).
std::string payload_debug(const std::string& text) { return core::debug_quote(text); }
// For example: Os { code: 2, message: "No such file or directory" }.
std::string payload_debug(const std::error_code& ec) {
  return "Os { code: " + std::to_string(ec.value()) +
         ", message: " + core::debug_quote(ec.message()) + " }";
}
std::string payload_debug(const core::CoreError& e) { return core::debug_string(e); }
std::string payload_debug(const graphics::GraphicsError& e) { return graphics::debug_string(e); }

}  // namespace

const char* kind_name(ServerErrorKind kind) {
  switch (kind) {
    case ServerErrorKind::Base64:
      return "Base64";
    case ServerErrorKind::Cache:
      return "Cache";
    case ServerErrorKind::Core:
      return "Core";
    case ServerErrorKind::Img:
      return "Img";
    case ServerErrorKind::Io:
      return "Io";
    case ServerErrorKind::Request:
      return "Request";
    case ServerErrorKind::QueryText:
      return "QueryText";
    case ServerErrorKind::Graphics:
      return "Graphics";
    case ServerErrorKind::Charts:
      return "Charts";
    case ServerErrorKind::SpectralGraphs:
      return "SpectralGraphs";
    case ServerErrorKind::StoreBudget:
      return "StoreBudget";
    case ServerErrorKind::WorkBudget:
      return "WorkBudget";
    case ServerErrorKind::WorkBusy:
      return "WorkBusy";
  }
  return "";
}

std::string to_string(const ServerError& error) {
  std::string inner = std::visit([](const auto& p) { return payload_display(p); }, error.payload);
  // Cache text wraps the payload on both sides, so "chart" gives "Cache Error: chart Not found in
  // Cache". The Cache prefix from prefix() is not used on this path.
  if (error.kind == ServerErrorKind::Cache) {
    return "Cache Error: " + inner + " Not found in Cache";
  }
  return prefix(error.kind) + inner;
}

std::string debug_string(const ServerError& error) {
  std::string inner = std::visit([](const auto& p) { return payload_debug(p); }, error.payload);
  return std::string(kind_name(error.kind)) + "(" + inner + ")";
}

// Cache is 404, the two budget kinds 413, WorkBusy 503, and Base64, Request and QueryText 400.
// Every other kind, including Io, Core and Graphics, is 500.
unsigned status_of(const ServerError& error) {
  switch (error.kind) {
    case ServerErrorKind::Cache:
      return 404;
    case ServerErrorKind::StoreBudget:
    case ServerErrorKind::WorkBudget:
      return 413;
    case ServerErrorKind::WorkBusy:
      return 503;
    case ServerErrorKind::Base64:
    case ServerErrorKind::Request:
    case ServerErrorKind::QueryText:
      return 400;
    default:
      return 500;
  }
}

}  // namespace plotforge::server
