"""Graph benchmark: GET /graph of a running plotforge against matplotlib (Agg).

Stores (a) a 256 x 256 two-parameter histogram of a three-population event
distribution with biexponential axes and three gates, and (b) a 256-bin
one-parameter histogram; then times GET /graph at 600 x 600, pixel ratio 2,
with axes (pseudocolour and univariate), and matplotlib drawing the same
histograms with the same axes, gates and pixel size to PNG, in this process.
Prints the medians and their ratio.

Usage: graph.py BASE_URL ITERATIONS
"""
import http.client
import io
import json
import statistics
import sys
import time
import urllib.parse

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Ellipse, Polygon, Rectangle  # noqa: E402

RES = 256
SIZE = 600
RATIO = 2


def biex_table(n=RES, low=-1000.0, high=262144.0, width=100.0):
    # Values of an arcsinh-shaped scale: linear near 0, logarithmic far out.
    lo, hi = np.arcsinh(low / width), np.arcsinh(high / width)
    return (np.sinh(np.linspace(lo, hi, n)) * width).tolist()


def events(rng):
    populations = [((70, 60), (14, 10), 60_000), ((170, 150), (18, 22), 90_000),
                   ((120, 200), (10, 12), 30_000)]
    xs, ys = [], []
    for (mx, my), (sx, sy), count in populations:
        xs.append(rng.normal(mx, sx, count))
        ys.append(rng.normal(my, sy, count))
    return np.concatenate(xs), np.concatenate(ys)


def histograms():
    rng = np.random.default_rng(7)
    x, y = events(rng)
    two, _, _ = np.histogram2d(y, x, bins=RES, range=[[0, RES], [0, RES]])
    # Row 0 is the top of the plot: flip so larger y values are drawn higher.
    two = np.flipud(two)
    one, _ = np.histogram(x, bins=RES, range=(0, RES))
    return two.astype(np.float32), one.astype(np.float32)


GATES = [
    {"label_offset": [0, 0], "ty": "polygon",
     "geometry": {"vertices": [[40, 170], [110, 160], [105, 230], [45, 225]], "rotation_degrees": 0}},
    {"label_offset": [0, 0], "ty": "rectangle",
     "geometry": {"vertices": [[135, 60], [215, 140]], "rotation_degrees": 0}},
    {"label_offset": [0, 0], "ty": "ellipse",
     "geometry": {"vertices": [[100, 40], [140, 70]], "rotation_degrees": 30}},
]


def store(conn, body):
    conn.request("PUT", "/graph", json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"store failed: {reply.status} {data[:200]!r}")
    return json.loads(data)["ids"][0]


def timed_get(conn, query, iterations):
    times, size = [], 0
    for _ in range(iterations):
        start = time.perf_counter()
        conn.request("GET", "/graph?" + query)
        reply = conn.getresponse()
        data = reply.read()
        times.append(time.perf_counter() - start)
        if reply.status != 200:
            raise SystemExit(f"GET failed: {reply.status} {data[:200]!r}")
        size = len(data)
    return statistics.median(times), size


def canvas_pixels(show_axes=True):
    s = RATIO
    band = 40 * s if show_axes else 0
    return 2 * s + band + SIZE * s


def matplotlib_graph(two, one, table, kind):
    px = canvas_pixels()
    dpi = 100
    fig = plt.figure(figsize=(px / dpi, px / dpi), dpi=dpi)
    band = 40 * RATIO / px
    margin = RATIO / px
    ax = fig.add_axes([band + margin, band + margin, SIZE * RATIO / px, SIZE * RATIO / px])
    # Ticks at the bins of the table's decades, labelled like the service does.
    decades = [-1000, -100, 0, 100, 1000, 10000, 100000]
    positions = [int(np.searchsorted(table, d)) for d in decades]
    labels = ["-10³", "-10²", "0", "10²", "10³", "10⁴", "10⁵"]
    if kind == "pseudocolor":
        levels = np.ma.masked_equal(two, 0)
        ax.imshow(levels, cmap="viridis", extent=(0, RES, 0, RES), interpolation="nearest",
                  aspect="auto")
        for gate in GATES:
            v = gate["geometry"]["vertices"]
            if gate["ty"] == "polygon":
                ax.add_patch(Polygon(v, closed=True, fill=False, edgecolor="black", linewidth=1))
            elif gate["ty"] == "rectangle":
                ax.add_patch(Rectangle(v[0], v[1][0] - v[0][0], v[1][1] - v[0][1], fill=False,
                                       edgecolor="black", linewidth=1))
            else:
                c = ((v[0][0] + v[1][0]) / 2, (v[0][1] + v[1][1]) / 2)
                ax.add_patch(Ellipse(c, v[1][0] - v[0][0], v[1][1] - v[0][1],
                                     angle=gate["geometry"]["rotation_degrees"], fill=False,
                                     edgecolor="black", linewidth=1))
        ax.set_yticks(positions, labels)
    else:
        ax.bar(np.arange(RES), one, width=1.0, align="edge", color="blue")
        ax.set_ylim(0, float(one.max()) * 1.1)
    ax.set_xlim(0, RES)
    ax.set_xticks(positions, labels)
    out = io.BytesIO()
    fig.savefig(out, format="png", dpi=dpi)
    plt.close(fig)
    return out.getbuffer().nbytes


def timed_matplotlib(two, one, table, kind, iterations):
    times = []
    for _ in range(iterations):
        start = time.perf_counter()
        matplotlib_graph(two, one, table, kind)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    base, iterations = sys.argv[1], int(sys.argv[2])
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    two, one = histograms()
    table = biex_table()
    axis = lambda ty, values, **r: {"transform": {"ty": ty, "vector": values, **r}}  # noqa: E731
    id_two = store(conn, {"x_axis": axis("biex", table), "y_axis": axis("biex", table),
                          "histograms": [{"inner": two.ravel().tolist(), "res": RES,
                                          "compressed": False}],
                          "gates": GATES})
    y_max = float(one.max()) * 1.1
    id_one = store(conn, {"x_axis": axis("biex", table),
                          "y_axis": axis("linear", list(np.linspace(0, y_max, RES)),
                                         min_range=0, max_range=y_max),
                          "histograms": [{"inner": one.tolist(), "res": RES, "compressed": False}]})
    common = f"width={SIZE}&height={SIZE}&pixel_ratio={RATIO}&show_axes=true"
    cases = [("pseudocolor", f"ids={urllib.parse.quote(id_two)}&{common}&plot_types=pseudocolor"
                             "&color_palettes=viridis"),
             ("univariate", f"ids={urllib.parse.quote(id_one)}&{common}&plot_types=histogram")]
    print(f"{'plot':<12} {'GET /graph':>12} {'matplotlib':>12} {'ratio':>8} {'png bytes':>10}")
    for name, query in cases:
        timed_get(conn, query, 3)  # warm the glyph cache and the pipelines
        ours, size = timed_get(conn, query, iterations)
        theirs = timed_matplotlib(two, one, table, "pseudocolor" if name == "pseudocolor" else "bars",
                                  max(3, iterations // 4))
        print(f"{name:<12} {ours * 1000:>10.2f}ms {theirs * 1000:>10.2f}ms {ours / theirs:>8.3f} {size:>10}")


if __name__ == "__main__":
    main()
