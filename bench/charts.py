"""Chart rendering through GET on a running plotforge, side by side with Vega
(headless View.toSVG in Node) and matplotlib's SVG backend in the same run.

Stores a bar chart (12 rows x 6 columns with errors), a pie chart of 12
slices, a series chart of 5 series of 1,000 points and a spectral graph of 10
populations, then times GET of each over one keep-alive HTTP/1.1 connection,
and the liveness check (GET /graph? answered 204) as the floor of a reply.

    /usr/bin/python3 charts.py <base url> <vega node_modules dir> [iterations]
"""
import http.client
import json
import os
import random
import ssl
import statistics
import subprocess
import sys
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))


def connect(base):
    url = urllib.parse.urlsplit(base)
    if url.scheme == "https":
        # Loopback benchmark against a throw-away certificate.
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        return http.client.HTTPSConnection(url.hostname, url.port, context=context)
    return http.client.HTTPConnection(url.hostname, url.port)


def put(conn, path, body):
    conn.request("PUT", path, json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        sys.exit(f"PUT {path}: {reply.status} {data[:200]!r}")
    return json.loads(data)["id"]


def bodies():
    rnd = random.Random(7)
    rows = [f"r{i}" for i in range(12)]
    legend = {r: {"name": r, "color": f"#{rnd.randrange(1 << 24):06x}"} for r in rows}
    bar = {
        "name": "bar", "legend": legend,
        "data": {"columns": [f"c{c}" for c in range(6)], "rows": rows,
                 "values": [[10 + 90 * rnd.random() for _ in range(6)] for _ in rows],
                 "errors": [[5 * rnd.random() for _ in range(6)] for _ in rows]},
    }
    pie = {
        "name": "pie", "legend": legend,
        "data": {"columns": ["all"], "rows": rows, "values": [[i + 1.0] for i in range(12)]},
    }
    series = []
    for s in range(5):
        y, values = 0.0, []
        for i in range(1000):
            y += rnd.random() - 0.5
            values.append([float(i), y])
        series.append({"name": rows[s], "values": values})
    line = {"name": "series", "legend": legend, "data": {"series": series},
            "labels": {"x": "time", "y": "size"}}
    columns = [f"FL{c + 1}" for c in range(16)]
    spectral = {
        "name": "spectral", "columns": columns,
        "transform": {"type": "Linear", "min": 0, "max": 1},
        "data": [{"id": str(p), "name": f"p{p}", "wavelength": 400 + 35 * p,
                  "values": [[rnd.random() * 0.8, rnd.random() * 0.1] for _ in columns]}
                 for p in range(10)],
    }
    return bar, pie, line, spectral


def median_ms(conn, target, iterations, status=200):
    def once():
        conn.request("GET", target)
        reply = conn.getresponse()
        reply.read()
        if reply.status != status:
            sys.exit(f"GET {target}: {reply.status}")

    for _ in range(20):
        once()
    times = []
    for _ in range(iterations):
        t0 = time.perf_counter()
        once()
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def main():
    base, node_modules = sys.argv[1], sys.argv[2]
    iterations = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    conn = connect(base)
    bar, pie, line, spectral = bodies()
    ids = {
        "bar": put(conn, "/charts", bar), "pie": put(conn, "/charts", pie),
        "series": put(conn, "/series", line), "spectral": put(conn, "/spectral", spectral),
    }
    targets = {
        "bar": f"/charts?id={ids['bar']}&chart_type=Bar&width=600&height=400&show_errors=true",
        "pie": f"/charts?id={ids['pie']}&chart_type=Pie&width=400",
        "series": f"/series?id={ids['series']}&width=600&height=400",
        "spectral": f"/spectral?id={ids['spectral']}&width=600&height=400",
    }
    ours = {name: median_ms(conn, t, iterations) for name, t in targets.items()}
    floor = median_ms(conn, "/graph?", iterations, status=204)

    vega = json.loads(subprocess.run(
        ["node", os.path.join(here, "charts_vega.js"), node_modules, "50"],
        check=True, capture_output=True, text=True).stdout)
    mpl = json.loads(subprocess.run(
        ["/usr/bin/python3", os.path.join(here, "charts_matplotlib.py"), "20"],
        check=True, capture_output=True, text=True).stdout)

    print(f"median milliseconds per chart (plotforge: GET over HTTP/1.1 at {base})")
    print(f"{'chart':<10}{'plotforge':>11}{'vega':>10}{'matplotlib':>12}{'vega/ours':>11}"
          f"{'mpl/ours':>10}{'ours/floor':>12}")
    for name in ("bar", "pie", "series", "spectral"):
        v, m = vega.get(name), mpl.get(name)
        row = f"{name:<10}{ours[name]:>11.3f}"
        row += f"{v:>10.3f}" if v else f"{'-':>10}"
        row += f"{m:>12.3f}" if m else f"{'-':>12}"
        row += f"{v / ours[name]:>11.1f}" if v else f"{'-':>11}"
        row += f"{m / ours[name]:>10.1f}" if m else f"{'-':>10}"
        row += f"{ours[name] / floor:>12.2f}"
        print(row)
    print(f"{'floor':<10}{floor:>11.3f}  (GET /graph? answered 204: the cheapest request)")
    print("targets: bar and series at least 20x faster than vega; pie within 2x the floor")


if __name__ == "__main__":
    main()
