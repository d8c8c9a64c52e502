// ServerError: the one error of every request handler and of the server
// routine. Each variant wraps the error of another part unchanged; its
// display form is a fixed prefix followed by the inner error's display text,
// its debug form the variant name with the inner debug form in parentheses.
//
// Owners of an inner error type add it to `Payload`, a factory below and the
// two overloads in error.cpp; the kinds and their statuses are fixed here.
#pragma once

#include <core/error.hpp>
#include <graphics/error.hpp>

#include <string>
#include <system_error>
#include <variant>

namespace plotforge::server {

enum class ServerErrorKind {
  Base64,          // an identifier that does not decode; 400
  Cache,           // an object not in the store; text: its kind ("chart"); 404
  Core,            // histogram conversion (core::CoreError); 500
  Img,             // PNG encoding; 500
  Io,              // reading a stored image file (std::error_code); 500
  Request,         // a handler's own request check; text; 400
  QueryText,       // the graph query reader; 400
  Graphics,        // GPU start and rendering; 500
  Charts,          // a chart error's message; 500
  SpectralGraphs,  // a spectral graph error's message; 500
  StoreBudget,     // an object larger than the whole store budget; text; 413
  WorkBudget,      // work larger than the whole work budget; text; 413
  WorkBusy,        // no room in the work budget within the wait; text; 503
};

struct ServerError {
  // Text payloads carry the message (or the Cache kind) as it is; the other
  // variants keep the inner error value.
  using Payload =
      std::variant<std::string, std::error_code, core::CoreError, graphics::GraphicsError>;

  ServerErrorKind kind;
  Payload payload;

  [[nodiscard]] static ServerError cache(std::string object_kind) {
    return {ServerErrorKind::Cache, std::move(object_kind)};
  }
  [[nodiscard]] static ServerError request(std::string text) {
    return {ServerErrorKind::Request, std::move(text)};
  }
  [[nodiscard]] static ServerError charts(std::string message) {
    return {ServerErrorKind::Charts, std::move(message)};
  }
  [[nodiscard]] static ServerError spectral_graphs(std::string message) {
    return {ServerErrorKind::SpectralGraphs, std::move(message)};
  }
  [[nodiscard]] static ServerError store_budget(std::string text) {
    return {ServerErrorKind::StoreBudget, std::move(text)};
  }
  [[nodiscard]] static ServerError work_budget(std::string text) {
    return {ServerErrorKind::WorkBudget, std::move(text)};
  }
  [[nodiscard]] static ServerError work_busy(std::string text) {
    return {ServerErrorKind::WorkBusy, std::move(text)};
  }
  [[nodiscard]] static ServerError io(std::error_code error) {
    return {ServerErrorKind::Io, error};
  }
  [[nodiscard]] static ServerError core(core::CoreError error) {
    return {ServerErrorKind::Core, std::move(error)};
  }
  [[nodiscard]] static ServerError graphics(graphics::GraphicsError error) {
    return {ServerErrorKind::Graphics, std::move(error)};
  }
  // Variants whose inner type is a message text until its owner wraps the
  // value itself (the base64 decoder, the query reader, the PNG encoder,
  // the GPU layer).
  [[nodiscard]] static ServerError with_text(ServerErrorKind kind, std::string message) {
    return {kind, std::move(message)};
  }
};

// The display form: "Cache Error: chart Not found in Cache", "Request Error: ...".
[[nodiscard]] std::string to_string(const ServerError& error);

// The debug form: Cache("chart"), Request("..."), Core(Histogram("...")).
[[nodiscard]] std::string debug_string(const ServerError& error);

// The reply status of the variant: 400, 404, 413, 500 or 503.
[[nodiscard]] unsigned status_of(const ServerError& error);

// The variant name as the debug form writes it ("Base64", "QueryText").
[[nodiscard]] const char* kind_name(ServerErrorKind kind);

}  // namespace plotforge::server
