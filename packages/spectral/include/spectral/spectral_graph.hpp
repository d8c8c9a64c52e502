// Spectral graphs: for several populations one value and its spread per
// column, each population a line with a band in the colour of its wavelength.
//
//   auto model = spectral_graph_from_request(std::move(body));  // on store
//   std::uint64_t key = spectral_graph_id(*model);
//   auto svg = render_spectral_graph(*model, settings);          // on request
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <charts/settings.hpp>
#include <core/expected.hpp>
#include <core/requests.hpp>
#include <vector/error.hpp>

namespace plotforge::spectral {

// The error of the package: one kind, a message.
struct SpectralGraphError {
  std::string message;
  bool operator==(const SpectralGraphError&) const = default;
};

// Display text: the message alone.
const std::string& to_string(const SpectralGraphError& error);
// Debug form: SpectralGraph("message").
std::string debug_string(const SpectralGraphError& error);

// A stored spectral graph; shared read-only once stored.
struct SpectralGraphModel {
  core::Transform transform;  // scale of the value axis
  std::vector<std::string> columns;
  std::vector<core::SpectralPopulationData> populations;
  std::string name;          // part of the key only; not drawn
  core::ChartLabels labels;  // likewise; absent labels become two absent titles
  bool operator==(const SpectralGraphModel&) const = default;
};

// The model of a store body. Error "Data length {pairs} does not match column
// length {columns}" for the first population whose pair count differs from
// the number of columns. Nothing else is checked.
[[nodiscard]] core::Expected<SpectralGraphModel, SpectralGraphError> spectral_graph_from_request(
    core::StoreSpectralGraphRequest request);

// The content key; cannot fail.
[[nodiscard]] std::uint64_t spectral_graph_id(const SpectralGraphModel& model);

// The text the key hashes (followed by one 0xFF byte): the model as compact
// JSON, members "columns", "data", "name", "labels", "transform".
[[nodiscard]] std::string spectral_graph_key_text(const SpectralGraphModel& model);

// The SVG document: the value axis of the model's transform on the left, the
// column names below, per population its line, spread band and value dots.
// Only width and height of the settings count. A graph without columns is a
// frame without data.
// Error: the text measuring's, when no font can be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> render_spectral_graph(
    const SpectralGraphModel& model, const charts::ChartSettings& settings);

}  // namespace plotforge::spectral
