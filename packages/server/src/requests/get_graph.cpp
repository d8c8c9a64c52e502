#include "requests/get_graph.hpp"

#include <mutex>
#include <shared_mutex>

#include <core/log.hpp>
#include <core/query.hpp>
#include <graphics/backend.hpp>
#include <graphics/png.hpp>
#include <graphics/render.hpp>

#include "render/line_reply.hpp"
#include "requests/get_graph_options.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

struct Layers {
  std::vector<core::PlotLayer> layers;
  std::uint32_t bin_divisor = 256;  // layer 0's resolution
};

// The layers of the graph in identifier order, each smoothed first when its
// style asks for it, and layer 0's resolution. The histogram locks block: a
// write lock waits for renders reading that histogram, a read lock for a
// request smoothing it, so this runs off the I/O loops.
Layers build_layers(const StoredGraphParts& parts, std::vector<core::GraphStyle> styles) {
  Layers out;
  out.layers.reserve(styles.size());
  for (std::size_t i = 0; i < styles.size(); ++i) {
    core::PlotLayer layer = core::PlotLayer::make(parts.histograms[i], parts.x_axis, parts.y_axis,
                                                  std::move(styles[i]));
    if (layer.style.smoothing != 0) {
      std::unique_lock write(layer.histogram->lock);
      // Kept with the layer, so a concurrent request smoothing the same
      // histogram otherwise cannot change what this one draws.
      layer.smoothed = layer.histogram->histogram.smooth(layer.style.smoothing);
    }
    out.layers.push_back(std::move(layer));
  }
  if (!out.layers.empty()) {
    std::shared_lock read(out.layers[0].histogram->lock);
    out.bin_divisor = out.layers[0].histogram->histogram.res;
  }
  return out;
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

  core::Expected<StoredGraphParts, ServerError> found = core::fail(ServerError::cache("histogram"));
  {
    auto store = co_await state->lock();
    found = store->get_graph_parts(*keys);
  }
  if (!found) co_return core::fail(found.error());
  StoredGraphParts parts = std::move(*found);
  RenderWorkers& workers = *renderer.workers;

  const std::size_t n = keys->histograms.size();
  std::vector<core::GraphStyle> styles = expand_graph_options(*request, n);
  Layers built =
      co_await workers.on_cpu([&parts, &styles] { return build_layers(parts, std::move(styles)); });
  const std::uint32_t divisor = built.bin_divisor;
  core::Graph graph;
  graph.layers = std::move(built.layers);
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

  core::Expected<std::vector<std::uint8_t>, graphics::GraphicsError> pixels =
      core::fail(graphics::GraphicsError::graphics("not rendered"));
  {
    // >>render-line: wait for this connection's turn before the Backend lock.
    auto turn = co_await workers.line().take_turn(
        context.connection, std::uint64_t{width} * std::uint64_t{height}, abandoned);
    if (!turn) {
      if (turn.error().kind == LineRefusalKind::Abandoned) {
        core::log::debug("server", "graph request abandoned while it waited for its turn");
      }
      co_return line_refusal_reply(turn.error());
    }
    // <<render-line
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
  if (!pixels) co_return core::fail(ServerError::graphics(std::move(pixels.error())));

  auto png = co_await workers.on_cpu([&workers, &pixels, width = width, height = height] {
    return graphics::encode_png(*pixels, width, height, [&workers](std::function<void()> task) {
      workers.post_cpu(std::move(task));
    });
  });
  if (!png) co_return core::fail(ServerError::with_text(ServerErrorKind::Img, png.error().message));
  // Headers in the same order as the other get routes: cache-control first.
  Reply reply;
  reply.status = 200;
  reply.body.assign(png->begin(), png->end());
  reply.add_header("cache-control", "max-age=604800, immutable");
  reply.add_header("content-type", "image/png");
  co_return reply;
}

}  // namespace plotforge::server
