#include "requests/get_graph.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

#include <core/log.hpp>
#include <core/query.hpp>
#include <graphics/backend.hpp>
#include <graphics/canvas.hpp>
#include <graphics/png.hpp>
#include <graphics/render.hpp>

#include "admission/byte_count.hpp"
#include "admission/line_reply.hpp"
#include "requests/get_graph_options.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

// One smoothing a request draws: every layer that smooths a histogram is
// drawn with the bandwidth of the last such layer of that histogram (a later
// smoothing of the same histogram replaces an earlier one), so each distinct
// histogram is smoothed once and its layers share the result.
struct SmoothingJob {
  std::uint64_t key = 0;  // the histogram's content key
  std::uint32_t bandwidth = 0;
  core::SharedHistogram histogram;
  std::shared_ptr<const core::Smoothing> result;  // kept by the store, or made here
  bool made = false;
};

std::vector<SmoothingJob> smoothing_jobs(const std::vector<std::uint64_t>& keys,
                                         const std::vector<core::GraphStyle>& styles) {
  std::vector<SmoothingJob> jobs;
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i].smoothing == 0) continue;
    auto [at, fresh] = index.try_emplace(keys[i], jobs.size());
    if (fresh) jobs.push_back({keys[i], styles[i].smoothing, nullptr, nullptr, false});
    jobs[at->second].bandwidth = styles[i].smoothing;
  }
  return jobs;
}

// The histogram texels a render prepares and uploads, once per level
// texture: layers that draw one histogram the same way share theirs (a
// histogram plot uploads one row).
std::uint64_t render_texels(const std::vector<core::PlotLayer>& layers) {
  std::uint64_t n = 0;
  std::vector<std::tuple<const void*, bool, std::uint8_t, std::uint32_t>> drawn;
  for (const core::PlotLayer& layer : layers) {
    const core::GraphStyle& style = layer.style;
    auto way = std::tuple<const void*, bool, std::uint8_t, std::uint32_t>(
        layer.histogram.get(), style.smoothing != 0, style.plot_type,
        style.contour_levels.value_or(0));
    if (std::find(drawn.begin(), drawn.end(), way) != drawn.end()) continue;
    drawn.push_back(way);
    const std::uint64_t side = layer.histogram->histogram.res;
    const bool row = style.plot_type == 3;  // histogram plots draw counts per bin
    n = saturating_add(n, row ? side : side * side);
  }
  return n;
}

// Bytes a render holds: the canvas texture, its read-back buffer and the
// pixels read back; per level texture the level data, the texture and its
// upload.
std::uint64_t render_bytes(std::uint64_t pixel_bytes, std::uint64_t texels) {
  return saturating_add(saturating_mul(3, pixel_bytes),
                        saturating_mul(3 * sizeof(std::uint32_t), texels));
}

// Bytes the encoding holds: the pixels, the strips and the whole image
// (deflate at its fast setting grows incompressible rows by at most 1/8),
// then the reply body copied from it.
std::uint64_t encode_bytes(std::uint64_t pixel_bytes) {
  return saturating_add(
      saturating_add(pixel_bytes, saturating_mul(2, saturating_add(pixel_bytes, pixel_bytes / 8))),
      std::uint64_t{1} << 16);
}

// Everything the request holds at its peak, before it allocates any of it:
// its smoothings with the working arrays of the largest being made, or the
// render, or the encoding (by then the smoothings are dropped).
std::uint64_t work_bytes(const std::vector<SmoothingJob>& jobs, std::uint64_t render,
                         std::uint64_t encode) {
  std::uint64_t smoothed = 0, working = 0;
  for (const SmoothingJob& job : jobs) {
    const core::Histogram& h = job.histogram->histogram;
    const core::SmoothingCost cost = core::smoothing_cost(h.values.size(), h.res, job.bandwidth);
    smoothed = saturating_add(smoothed, cost.result);
    if (!job.result) working = std::max(working, cost.working);
  }
  return std::max(saturating_add(smoothed, std::max(working, render)), encode);
}

// Smooths what the store did not keep; stops once the request is abandoned.
// Smoothing reads only the raw values, which never change, and takes no lock.
void make_smoothings(std::vector<SmoothingJob>& jobs, const AbandonFlag& abandoned) {
  for (SmoothingJob& job : jobs) {
    if (job.result) continue;
    if (is_abandoned(abandoned)) return;
    job.result = core::compute_smoothing(job.histogram->histogram, job.bandwidth, abandoned.get());
    job.made = job.result != nullptr;
  }
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_graph(std::string raw_query, SharedState state,
                                                GraphRenderer renderer, RequestContext context) {
  const AbandonFlag& abandoned = context.abandoned;
  auto request = core::read_graph_query(raw_query);
  if (!request) {
    co_return core::fail(
        ServerError::with_text(ServerErrorKind::QueryText, request.error().message));
  }
  auto keys = parse_graph_ids(request->ids);
  if (!keys) co_return core::fail(keys.error());
  const std::size_t n = keys->histograms.size();
  std::vector<core::GraphStyle> styles = expand_graph_options(*request, n);
  std::vector<SmoothingJob> jobs = smoothing_jobs(keys->histograms, styles);

  core::Expected<StoredGraphParts, ServerError> found = core::fail(ServerError::cache("histogram"));
  {
    auto store = co_await state->lock();
    found = store->get_graph_parts(*keys);
    if (found) {
      for (SmoothingJob& job : jobs) job.result = store->find_smoothing(job.key, job.bandwidth);
    }
  }
  if (!found) co_return core::fail(found.error());
  StoredGraphParts parts = std::move(*found);
  RenderWorkers& workers = *renderer.workers;

  core::Graph graph;
  graph.layers.reserve(n);
  std::unordered_map<std::uint64_t, std::size_t> job_of;
  for (std::size_t i = 0; i < jobs.size(); ++i) job_of.emplace(jobs[i].key, i);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto at = job_of.find(keys->histograms[i]); at != job_of.end()) {
      jobs[at->second].histogram = parts.histograms[i];
    }
    graph.layers.push_back(core::PlotLayer::make(parts.histograms[i], parts.x_axis, parts.y_axis,
                                                 std::move(styles[i])));
  }
  std::uint32_t divisor = 256;
  if (!graph.layers.empty()) {
    std::shared_lock read(graph.layers[0].histogram->lock);
    divisor = graph.layers[0].histogram->histogram.res;
  }
  graph.background_colour = request->background_color.value_or("white");
  graph.gates = parts.gates;
  graph.x_axis = parts.x_axis;
  graph.y_axis = parts.y_axis;
  graph.seeker_point = parse_seeker_location(*request, divisor);
  graph.scale = graph_scale(*request);
  graph.bin_divisor = divisor;
  graph.show_gates = request->show_gates.value_or(true);
  graph.show_axes = request->show_axes.value_or(false);
  const auto [width, height] = graphics::canvas_pixels(graph);

  // Everything the request will hold is charged before any of it is made,
  // in this connection's turn: waiters of different connections are granted
  // in turn, so one client's queued renders cannot keep another's behind
  // them in the ledger.
  // The canvas's own refusal comes first: its work cannot be estimated, let
  // alone made.
  if (renderer.max_texture_side != 0) {
    if (auto fits = graphics::check_texture_dimensions(renderer.max_texture_side, width, height);
        !fits) {
      co_return core::fail(ServerError::graphics(std::move(fits).error()));
    }
  }
  const std::uint64_t pixel_bytes = saturating_mul(std::uint64_t{width} * height, 4);
  const std::uint64_t texels = render_texels(graph.layers);
  const std::uint64_t encode = encode_bytes(pixel_bytes);
  if (is_abandoned(abandoned)) co_return Reply::empty(503);
  auto lease = co_await charge_work(
      renderer.work, work_bytes(jobs, render_bytes(pixel_bytes, texels), encode), context);
  if (!lease) co_return core::fail(std::move(lease).error());

  if (!jobs.empty()) {
    if (is_abandoned(abandoned)) co_return Reply::empty(503);
    co_await workers.on_cpu([&jobs, &abandoned] {
      make_smoothings(jobs, abandoned);
      return true;
    });
    if (is_abandoned(abandoned)) {
      core::log::debug("server", "graph request abandoned while it smoothed");
      co_return Reply::empty(503);
    }
    {
      auto store = co_await state->lock();
      for (SmoothingJob& job : jobs) {
        if (job.made) store->keep_smoothing(job.key, job.result);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      core::PlotLayer& layer = graph.layers[i];
      if (layer.style.smoothing == 0) continue;
      layer.smoothed = jobs[job_of.at(keys->histograms[i])].result;
    }
  }

  core::Expected<std::vector<std::uint8_t>, graphics::GraphicsError> pixels =
      core::fail(graphics::GraphicsError::graphics("not rendered"));
  {
    // This connection's turn in the render line comes before the Backend lock.
    auto turn = co_await workers.line().take_turn(
        context.connection, RenderCost(std::uint64_t{width} * std::uint64_t{height}, texels),
        abandoned);
    if (!turn) {
      if (turn.error().kind == LineRefusalKind::Abandoned) {
        core::log::debug("server", "graph request abandoned while it waited for its turn");
      }
      co_return line_refusal_reply(turn.error());
    }
    auto gpu = co_await renderer.backend->lock();
    // Renders run one at a time; one whose client left while it queued would
    // only make those behind it wait longer.
    if (is_abandoned(abandoned)) {
      core::log::debug("server", "graph request abandoned before its render");
      turn->skip_timing();
      co_return Reply::empty(503);
    }
    graphics::Backend& locked = *gpu;
    pixels = co_await workers.on_gpu(
        [&locked, &graph] { return graphics::render_graph(locked, graph); });
    if (!pixels) turn->skip_timing();
  }
  // The smoothings are drawn: this request holds them no longer.
  graph.layers.clear();
  jobs.clear();
  lease->shrink_to(encode);
  if (!pixels) co_return core::fail(ServerError::graphics(std::move(pixels.error())));
  if (is_abandoned(abandoned)) {
    core::log::debug("server", "graph request abandoned before its encoding");
    co_return Reply::empty(503);
  }

  auto png = co_await workers.on_cpu([&workers, &pixels, width = width, height = height] {
    return graphics::encode_png(*pixels, width, height, [&workers](std::function<void()> task) {
      workers.post_cpu(std::move(task));
    });
  });
  std::vector<std::uint8_t>().swap(*pixels);
  if (!png) co_return core::fail(ServerError::with_text(ServerErrorKind::Img, png.error().message));
  // Headers in the same order as the other get routes: cache-control first.
  Reply reply;
  reply.status = 200;
  reply.body.assign(png->begin(), png->end());
  std::vector<std::uint8_t>().swap(*png);
  reply.add_header("cache-control", "max-age=604800, immutable");
  reply.add_header("content-type", "image/png");
  // The encoded image stays charged until the connection has sent it.
  lease->shrink_to(reply.body.size());
  reply.held_work = std::move(*lease).hold();
  co_return reply;
}

}  // namespace plotforge::server
