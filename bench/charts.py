"""Chart rendering through GET on a running plotforge, side by side with Vega
(headless View.toSVG in Node) and matplotlib's SVG backend in the same run.

Stores a bar chart (12 rows x 6 columns with errors), a pie chart of 12
slices, a series chart of 5 series of 1,000 points and a spectral graph of 10
populations, then times GET of each with bench/charts_client over one
keep-alive HTTP/1.1 connection, one request at a time, and the liveness check
(GET /graph? answered 204) as the floor of a reply. The service must speak
plain HTTP (bench/charts.sh starts one so).

    /usr/bin/python3 charts.py <base url> <vega node_modules dir> <client> [iterations]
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


def client_ms(client, base, target, status, iterations):
    """Median and minimum milliseconds per request of bench/charts_client over
    one HTTP/1.1 connection, one request at a time."""
    port = str(urllib.parse.urlsplit(base).port)
    out = subprocess.run([client, port, target, str(iterations)], check=True,
                         capture_output=True, text=True).stdout.split()
    if int(out[0]) != status:
        sys.exit(f"GET {target}: {out[0]}")
    return float(out[1]), float(out[2])


def main():
    base, node_modules, client = sys.argv[1], sys.argv[2], sys.argv[3]
    iterations = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    conn = connect(base)
    bar, pie, line, spectral = bodies()
    ids = {
        "bar": put(conn, "/charts", bar), "pie": put(conn, "/charts", pie),
        "series": put(conn, "/series", line), "spectral": put(conn, "/spectral", spectral),
    }
    targets = {
        "bar": (f"/charts?id={ids['bar']}&chart_type=Bar&width=600&height=400&show_errors=true", 200),
        "pie": (f"/charts?id={ids['pie']}&chart_type=Pie&width=400", 200),
        "series": (f"/series?id={ids['series']}&width=600&height=400", 200),
        "spectral": (f"/spectral?id={ids['spectral']}&width=600&height=400", 200),
        "floor": ("/graph?", 204),
    }
    conn.close()
    timed = {name: client_ms(client, base, t, status, iterations)
             for name, (t, status) in targets.items()}
    ours = {name: m for name, (m, _) in timed.items()}
    floor = ours["floor"]

    vega = json.loads(subprocess.run(
        ["node", os.path.join(here, "charts_vega.js"), node_modules, "50"],
        check=True, capture_output=True, text=True).stdout)
    mpl = json.loads(subprocess.run(
        ["/usr/bin/python3", os.path.join(here, "charts_matplotlib.py"), "20"],
        check=True, capture_output=True, text=True).stdout)

    print(f"median milliseconds per chart (plotforge: {iterations} GETs over one HTTP/1.1 "
          f"connection at {base}, one at a time; vega and matplotlib: per render)")
    print(f"{'chart':<10}{'plotforge':>11}{'min':>8}{'vega':>10}{'matplotlib':>12}{'vega/ours':>11}"
          f"{'mpl/ours':>10}{'ours/floor':>12}")
    for name in ("bar", "pie", "series", "spectral"):
        v, m = vega.get(name), mpl.get(name)
        row = f"{name:<10}{ours[name]:>11.3f}{timed[name][1]:>8.3f}"
        row += f"{v:>10.3f}" if v else f"{'-':>10}"
        row += f"{m:>12.3f}" if m else f"{'-':>12}"
        row += f"{v / ours[name]:>11.1f}" if v else f"{'-':>11}"
        row += f"{m / ours[name]:>10.1f}" if m else f"{'-':>10}"
        row += f"{ours[name] / floor:>12.2f}"
        print(row)
    print(f"{'floor':<10}{floor:>11.3f}{timed['floor'][1]:>8.3f}  (GET /graph? answered 204: the cheapest request)")
    print("targets: bar and series at least 25x faster than vega; pie within 1.5x the floor")


if __name__ == "__main__":
    main()
