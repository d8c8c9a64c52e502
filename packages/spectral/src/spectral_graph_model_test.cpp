/*
 * Checks that spectral_graph_from_request accepts only populations whose pair count matches the
 * column count, and that the key text is canonical JSON. The request helper builds columns c0, c1
 * and so on, one population per entry of pairs with that many (k, 0.5) pairs at 488 nm, and a
 * linear transform. Error cases check both the display text and the debug form of the error.
 */
#include "spectral/spectral_graph.hpp"

#include <gtest/gtest.h>

namespace plotforge::spectral {
namespace {

core::StoreSpectralGraphRequest request(std::size_t columns, std::vector<std::size_t> pairs) {
  core::StoreSpectralGraphRequest r;
  r.name = "panel";
  for (std::size_t i = 0; i < columns; ++i) r.columns.push_back("c" + std::to_string(i));
  for (std::size_t n : pairs) {
    core::SpectralPopulationData p{"p", "cd4", {}, 488};
    for (std::size_t k = 0; k < n; ++k) p.values.push_back({1.0 * k, 0.5});
    r.data.push_back(p);
  }
  r.transform = core::Transform{transforms::Linear{0, 1}};
  return r;
}

TEST(SpectralGraphFromRequest, DataLengthMustMatchColumns) {
  struct Case {
    std::size_t columns;
    std::vector<std::size_t> pairs;
    const char* error;
  };
  const Case cases[] = {
      {2, {2, 2}, nullptr},
      {0, {}, nullptr},  // no columns, no populations: stored
      {2, {3}, "Data length 3 does not match column length 2"},
      {2, {2, 1, 5}, "Data length 1 does not match column length 2"},
  };
  for (const auto& c : cases) {
    auto model = spectral_graph_from_request(request(c.columns, c.pairs));
    if (!c.error) {
      EXPECT_TRUE(model);
    } else {
      ASSERT_FALSE(model);
      EXPECT_EQ(to_string(model.error()), c.error);
      EXPECT_EQ(debug_string(model.error()), std::string("SpectralGraph(\"") + c.error + "\")");
    }
  }
}

TEST(SpectralGraphKeyText, CanonicalJson) {
  auto r = request(1, {1});
  // A Biex transform checks that transform members are written under their names with
  // floating-point numbers such as 0.0 and -10.0.
  r.transform = core::Transform{transforms::Biex{262144, 0, 4.5, -10}};
  const auto model = spectral_graph_from_request(r);
  ASSERT_TRUE(model);
  EXPECT_EQ(spectral_graph_key_text(*model),
            R"({"columns":["c0"],"data":[{"id":"p","name":"cd4","values":[[0.0,0.5]],)"
            R"("wavelength":488}],"name":"panel","labels":{"x":null,"y":null},)"
            R"("transform":{"type":"Biex","max":262144.0,"neg_decades":0.0,"pos_decades":4.5,)"
            R"("width_basis":-10.0}})");
}

TEST(SpectralGraphKeyText, AbsentAndEmptyLabelsAgree) {
  auto without = request(1, {1});
  auto with_empty = without;
  with_empty.labels = core::ChartLabels{};
  // Absent labels and default labels must hash alike. Both appear as {"x":null,"y":null} in the
  // key text.
  EXPECT_EQ(spectral_graph_key_text(*spectral_graph_from_request(without)),
            spectral_graph_key_text(*spectral_graph_from_request(with_empty)));
  auto log = without;
  log.transform = core::Transform{transforms::Log{1, 4}};
  // A Log transform writes only its own two members after its type.
  EXPECT_NE(spectral_graph_key_text(*spectral_graph_from_request(log))
                .find(R"("transform":{"type":"Log","decades_offset":1.0,"pos_decades":4.0})"),
            std::string::npos);
}

}  // namespace
}  // namespace plotforge::spectral
