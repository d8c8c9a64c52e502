/*
 * Builds the text from which a chart's 64-bit id is derived, then hashes it with core::text_key.
 * The text is a JSON array of the legend's factors sorted by name, then the raw chart name, then a
 * JSON object of the chart's data, joined with no separators; series charts then append their x
 * and y titles raw. Legend keys and their order don't change the text, only the factors' names and
 * colours do. Each JSON piece comes from its own JsonWriter, so no writer state crosses between
 * pieces.
 */
#include "charts/keys.hpp"

#include <algorithm>
#include <vector>

#include <core/content_key.hpp>

namespace plotforge::charts {

namespace {

// Sorts pointers into the legend rather than copies, so the legend must outlive this call; keys
// are dropped and only name and colour are written.
void write_legend(core::JsonWriter& w, const core::Legend& legend) {
  std::vector<const core::Factor*> factors;
  factors.reserve(legend.size());
  for (const auto& [key, factor] : legend) factors.push_back(&factor);
  // Equal names keep the order of their legend keys.
  std::stable_sort(factors.begin(), factors.end(),
                   [](const core::Factor* a, const core::Factor* b) { return a->name < b->name; });
  w.begin_array();
  for (const core::Factor* f : factors) {
    w.begin_object();
    w.key("name");
    w.string(f->name);
    w.key("color");
    w.string(f->color);
    w.end_object();
  }
  w.end_array();
}

void write_texts(core::JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
}

void write_rows(core::JsonWriter& w, const std::vector<std::vector<double>>& rows) {
  w.begin_array();
  for (const auto& row : rows) {
    w.begin_array();
    for (double v : row) w.number(v);
    w.end_array();
  }
  w.end_array();
}

// Each point becomes a two-element array [x, y].
void write_pairs(core::JsonWriter& w, const std::vector<core::PointF64>& points) {
  w.begin_array();
  for (const auto& p : points) {
    w.begin_array();
    w.number(p[0]);
    w.number(p[1]);
    w.end_array();
  }
  w.end_array();
}

// The pieces are concatenated with nothing between them, so each JSON piece is
// written by its own writer and appended.
std::string legend_piece(const core::Legend& legend) {
  core::JsonWriter w;
  write_legend(w, legend);
  // Moves the finished text out of the writer, which isn't used again.
  return std::move(w).take();
}

}  // namespace

void write_chart_labels(core::JsonWriter& w, const core::ChartLabels& labels) {
  w.begin_object();
  w.key("x");
  // An absent title is written as JSON null rather than left out, so both keys are always present.
  labels.x ? w.string(*labels.x) : w.null();
  w.key("y");
  labels.y ? w.string(*labels.y) : w.null();
  w.end_object();
}

std::string chart_key_text(const core::StoreChartRequest& chart) {
  // The name is appended as it stands, not JSON-quoted, so quotes in it appear unescaped in the
  // key text.
  std::string text = legend_piece(chart.legend);
  text += chart.name;
  core::JsonWriter w;
  const core::Matrix& m = chart.data;
  w.begin_object();
  w.key("columns");
  write_texts(w, m.columns);
  w.key("rows");
  write_texts(w, m.rows);
  w.key("values");
  write_rows(w, m.values);
  w.key("errors");
  // Absent errors give null while present but empty errors give [], so the two cases produce
  // different keys.
  m.errors ? write_rows(w, *m.errors) : w.null();
  w.end_object();
  text += w.text();
  return text;
}

std::string series_chart_key_text(const core::StoreSeriesRequest& chart) {
  std::string text = legend_piece(chart.legend);
  text += chart.name;
  core::JsonWriter w;
  w.begin_object();
  w.key("series");
  w.begin_array();
  for (const core::Series& s : chart.data.series) {
    w.begin_object();
    w.key("name");
    w.string(s.name);
    w.key("values");
    write_pairs(w, s.values);
    w.key("annotations");
    if (s.annotations) {
      w.begin_array();
      for (const core::Annotation& a : *s.annotations) {
        w.begin_array();
        // Each annotation is written as an [index, text] pair, in stored order.
        w.integer(a.index);
        w.string(a.text);
        w.end_array();
      }
      w.end_array();
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  text += w.text();
  // Titles are appended in x-then-y order with no marker; absent labels, or labels with both
  // titles empty, add nothing.
  if (chart.labels && chart.labels->x) text += *chart.labels->x;
  if (chart.labels && chart.labels->y) text += *chart.labels->y;
  return text;
}

}  // namespace plotforge::charts

namespace plotforge::charts {

std::uint64_t chart_id(const core::StoreChartRequest& chart) {
  // Equal key texts always give equal ids, so any field left out of chart_key_text cannot affect
  // the id.
  return core::text_key(chart_key_text(chart));
}

std::uint64_t series_chart_id(const core::StoreSeriesRequest& chart) {
  return core::text_key(series_chart_key_text(chart));
}

}  // namespace plotforge::charts
