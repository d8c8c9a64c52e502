// Chart rendering without HTTP, for timing and for callgrind:
//
//   bench_charts time [repeats]   microseconds per render of the charts of
//                                 bench/charts.py (best of the repeats)
//   bench_charts once KIND [n]    n renders (default 1) of bar, pie, series or
//                                 spectral; under callgrind the difference of
//                                 the counts of n = 11 and n = 1, over ten, is
//                                 the cost of a render with warm font caches:
//     valgrind --tool=callgrind --toggle-collect='*render_bar_chart*' bench_charts once bar 11
//   bench_charts dump DIR [count] the SVG of `count` random charts (default
//                                 300) into DIR, one file each, to compare the
//                                 output of two builds with diff -r
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <charts/bar_chart.hpp>
#include <charts/pie_chart.hpp>
#include <charts/series_chart.hpp>
#include <charts/settings.hpp>
#include <spectral/spectral_graph.hpp>

namespace {

using namespace plotforge;

// Formats the low 24 bits of one draw as "#rrggbb" in lower-case hex; the 8-byte buffer fits '#',
// six digits and the terminator. Each call advances rnd, so every later colour or value depends on
// how many colours were drawn before it.
std::string colour(std::mt19937& rnd) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rnd() & 0xFFFFFF));
  return text;
}

// Builds a rows x columns request whose rows and columns are named prefix+"r"+index and
// prefix+"c"+index. Values fall in [0.1*scale, scale) and optional errors in [0, 0.05*scale);
// scale 100 gives values 10..100 and errors below 5. Draws come in a fixed order (row colours,
// values, errors), so one seed always gives one chart.
core::StoreChartRequest matrix_chart(std::mt19937& rnd, std::size_t rows, std::size_t columns,
                                     bool errors, double scale, const std::string& prefix) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  core::StoreChartRequest chart;
  chart.name = "chart";
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string name = prefix + "r" + std::to_string(r);
    chart.data.rows.push_back(name);
    chart.legend[name] = {name, colour(rnd)};
  }
  for (std::size_t c = 0; c < columns; ++c)
    chart.data.columns.push_back(prefix + "c" + std::to_string(c));
  // rows may be zero (dump draws 0..7), which leaves the value matrix empty.
  chart.data.values.assign(rows, std::vector<double>(columns));
  for (auto& row : chart.data.values)
    for (double& v : row) v = scale * (0.1 + 0.9 * value(rnd));
  if (errors) {
    // The error matrix has the same shape as the values, so each value has exactly one error.
    chart.data.errors.emplace(rows, std::vector<double>(columns));
    for (auto& row : *chart.data.errors)
      for (double& e : row) e = scale * 0.05 * value(rnd);
  }
  return chart;
}

// Each of the lines is a random walk: y starts at 0, x is i*step, and each point moves y by
// between -0.5*step and 0.499*step. With 1000 points the "mid" annotation sits at index 500.
core::StoreSeriesRequest series_chart(std::mt19937& rnd, std::size_t lines, std::size_t points,
                                      double step) {
  core::StoreSeriesRequest chart;
  chart.name = "series";
  chart.labels = core::ChartLabels{"time", "size"};
  for (std::size_t s = 0; s < lines; ++s) {
    core::Series series;
    series.name = "r" + std::to_string(s);
    chart.legend[series.name] = {series.name, colour(rnd)};
    double y = 0;
    for (std::size_t i = 0; i < points; ++i) {
      y += (static_cast<double>(rnd() % 1000) / 1000.0 - 0.5) * step;
      series.values.push_back({static_cast<double>(i) * step, y});
    }
    // With the smallest count dump uses (2 points), "mid" lands on index 1, the last point.
    series.annotations =
        std::vector<core::Annotation>{{0, "start"}, {static_cast<int>(points / 2), "mid"}};
    chart.data.series.push_back(std::move(series));
  }
  return chart;
}

// Columns are named FL1..FLn, one-based. Each population gets the wavelength 400 + 35*p and, per
// column, a pair whose first entry is below 0.8 and whose second is below 0.1.
spectral::SpectralGraphModel spectral_graph(std::mt19937& rnd, std::size_t columns,
                                            std::size_t populations) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  spectral::SpectralGraphModel model;
  model.transform = core::Transform{transforms::Linear{0.0, 1.0}};
  for (std::size_t c = 0; c < columns; ++c) model.columns.push_back("FL" + std::to_string(c + 1));
  for (std::size_t p = 0; p < populations; ++p) {
    core::SpectralPopulationData population;
    population.id = std::to_string(p);
    population.name = "p" + std::to_string(p);
    // Population 9 gives 715; dump has at most 5 populations, so at most 575.
    population.wavelength = static_cast<std::uint16_t>(400 + 35 * p);
    for (std::size_t c = 0; c < columns; ++c)
      population.values.push_back({value(rnd) * 0.8, value(rnd) * 0.1});
    model.populations.push_back(std::move(population));
  }
  return model;
}

// Starts from the library defaults and changes only the size, so every other option keeps its
// default unless the caller sets it.
charts::ChartSettings settings(std::uint32_t width, std::uint32_t height) {
  charts::ChartSettings s = charts::default_chart_settings();
  s.width = width;
  s.height = height;
  return s;
}

// Holds the prepared models, so the timing loops measure rendering alone and not preparation.
struct Charts {
  charts::BarChartModel bar;
  charts::PieChartModel pie;
  charts::SeriesChartModel series;
  spectral::SpectralGraphModel spectral;
};

// The charts of bench/charts.py, at its sizes.
Charts bench_charts() {
  // The fixed seed and the fixed order of the four builders make every run render the same charts;
  // swapping two builders changes the data of every later one. Bar is 12x6 with errors, and pie is
  // 12x1 at scale 12.
  std::mt19937 rnd(7);
  Charts c;
  c.bar = *charts::prepare_bar_chart(matrix_chart(rnd, 12, 6, true, 100, ""));
  c.pie = charts::prepare_pie_chart(matrix_chart(rnd, 12, 1, false, 12, ""));
  c.series = charts::prepare_series_chart(series_chart(rnd, 5, 1000, 1));
  c.spectral = spectral_graph(rnd, 16, 10);
  return c;
}

// Any kind other than "bar", "pie" or "series" falls through to the spectral graph, so an unknown
// KIND in once mode renders spectral.
std::string render(const Charts& c, const std::string& kind) {
  if (kind == "bar") {
    charts::ChartSettings s = settings(600, 400);
    // Clears the default maximum before the bar render.
    s.max.reset();
    s.show_errors = true;
    return *charts::render_bar_chart(c.bar, s);
  }
  if (kind == "pie") return *charts::render_pie_chart(c.pie, settings(400, 100));
  if (kind == "series") {
    charts::ChartSettings s = settings(600, 400);
    s.max.reset();
    return *charts::render_series_chart(c.series, s);
  }
  return *spectral::render_spectral_graph(c.spectral, settings(600, 400));
}

// For each kind, renders repeats times and prints the fastest wall time in microseconds with the
// byte size of the last SVG. With repeats of 0 or less, nothing is rendered and the line shows
// 1e30 and 0 bytes.
int time_all(int repeats) {
  const Charts c = bench_charts();
  for (const char* kind : {"bar", "pie", "series", "spectral"}) {
    double best = 1e30;
    std::size_t bytes = 0;
    for (int i = 0; i < repeats; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // Keeping the size keeps each render's result in use.
      bytes = render(c, kind).size();
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      if (us < best) best = us;
    }
    std::printf("%-10s %10.1f us  %8zu bytes\n", kind, best, bytes);
  }
  return 0;
}

// Binary mode writes the bytes unchanged; a file that cannot be opened is passed over with no
// message.
void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Random charts over the settings that change the output.
int dump(const std::string& dir, int count) {
  // The fixed seed and the fixed order of draws in each iteration give two builds the same inputs
  // under the same file names, so diff -r compares like with like.
  std::mt19937 rnd(16);
  // Prefixes cover an empty name, a short one, one with escaped non-ASCII bytes and the characters
  // &, < and >, and a long one.
  const char* prefixes[] = {"", "CD4 ", "\xC3\xA9t\xC3\xA9 & <x> ",
                            "a rather long name of a column "};
  for (int i = 0; i < count; ++i) {
    const std::size_t rows = rnd() % 8;
    const std::size_t columns = 1 + rnd() % 9;
    // The scale is 10^k for k from -6 to 6; a draw of 2 gives 1e-4.
    const double scale = std::pow(10.0, static_cast<int>(rnd() % 13) - 6);
    const std::string prefix = prefixes[rnd() % 4];
    // Width is 50..949 and height is 50..749.
    charts::ChartSettings s = settings(50 + rnd() % 900, 50 + rnd() % 700);
    s.show_labels = rnd() % 4 != 0;
    s.show_errors = rnd() % 2 == 0;
    s.ellipsis_style = rnd() % 2 ? core::EllipsisStyle::Pre : core::EllipsisStyle::Post;
    s.scale_type = rnd() % 3 == 0 ? core::ScaleType::Logarithmic : core::ScaleType::Linear;
    // The maximum is either cleared or set to 0, scale or 2*scale, so a zero maximum and one below
    // the data both occur.
    if (rnd() % 2)
      s.max.reset();
    else
      s.max = scale * (rnd() % 3);
    const auto chart = matrix_chart(rnd, rows, columns, rnd() % 2 == 0, scale, prefix);
    const std::string n = std::to_string(i);
    // The bar file is written only when preparation yields a model; the pie, series and spectral
    // files are always written.
    if (auto bar = charts::prepare_bar_chart(chart))
      write(dir + "/bar" + n + ".svg", *charts::render_bar_chart(*bar, s));
    write(dir + "/pie" + n + ".svg",
          *charts::render_pie_chart(charts::prepare_pie_chart(chart), s));
    // 1..4 lines of 2..61 points, with the chart's scale as the step.
    const auto series = series_chart(rnd, 1 + rnd() % 4, 2 + rnd() % 60, scale);
    write(dir + "/series" + n + ".svg",
          *charts::render_series_chart(charts::prepare_series_chart(series), s));
    write(dir + "/spectral" + n + ".svg",
          *spectral::render_spectral_graph(spectral_graph(rnd, rnd() % 12, rnd() % 6), s));
  }
  // The four timed charts are written too, so their output is compared as well.
  const Charts c = bench_charts();
  for (const char* kind : {"bar", "pie", "series", "spectral"})
    write(dir + "/bench_" + kind + ".svg", render(c, kind));
  return 0;
}

}  // namespace

// Mode defaults to "time". "once" and "dump" need a further argument, otherwise the usage line is
// printed and the exit code is 2. atoi yields 0 for a non-number, so "once bar x" renders nothing
// and prints 0.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "time";
  if (mode == "time") return time_all(argc > 2 ? std::atoi(argv[2]) : 200);
  if (mode == "once" && argc > 2) {
    const Charts c = bench_charts();
    const std::string kind = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 1;
    std::size_t bytes = 0;
    // Only the last size is kept; printing it keeps the renders in use.
    for (int i = 0; i < n; ++i) bytes = render(c, kind).size();
    std::printf("%zu\n", bytes);
    return 0;
  }
  if (mode == "dump" && argc > 2) return dump(argv[2], argc > 3 ? std::atoi(argv[3]) : 300);
  std::fprintf(stderr, "usage: bench_charts time [repeats] | once KIND | dump DIR [count]\n");
  return 2;
}
