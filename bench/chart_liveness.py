"""Liveness beside large chart renders.

Against a running plotforge (plain HTTP), stores a bar chart of COLUMNS
(100,000) columns and two rows, then, for ROUNDS rounds:
1. three concurrent GETs of it as a bar chart, each on its own HTTP/1.1
   connection, while one more connection asks the liveness route
   (GET /graph?) every 20 ms;
2. the same three GETs and one GET of a 12-column chart on one HTTP/2
   connection (nghttp, prior knowledge; nghttp cannot send the liveness
   route's empty query).
Prints the slowest liveness answers of each (target: under 250 ms) beside
how long the chart GETs took.

Usage: chart_liveness.py BASE_URL [COLUMNS] [ROUNDS]
"""
import http.client
import json
import re
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

from graph_liveness import probe_liveness


def store_chart(base, columns, name="wide"):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    legend = {"a": {"name": "a", "color": "#1f77b4"}, "b": {"name": "b", "color": "#ff7f0e"}}
    body = {"name": name, "legend": legend,
            "data": {"columns": [f"c{i}" for i in range(columns)], "rows": ["a", "b"],
                     "values": [[float(i % 97) for i in range(columns)],
                                [float(i % 89) for i in range(columns)]]}}
    conn.request("PUT", "/charts", json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"store failed: {reply.status} {data[:200]!r}")
    return urllib.parse.quote(json.loads(data)["id"])


def timed_get(base, target):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=600)
    start = time.perf_counter()
    conn.request("GET", target)
    reply = conn.getresponse()
    size = len(reply.read())
    conn.close()
    return reply.status, time.perf_counter() - start, size


def over_http1(base, chart):
    done = threading.Event()
    charts, probes = [], []

    def fetch():
        charts.append(timed_get(base, chart))

    prober = threading.Thread(target=probe_liveness, args=(base, done, probes))
    prober.start()
    time.sleep(0.05)
    threads = [threading.Thread(target=fetch) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    prober.join()
    if any(status != 200 for status, _, _ in charts):
        raise SystemExit(f"charts answered {[s for s, _, _ in charts]}")
    return max(t for _, t, _ in charts), charts[0][2], probes


def duration_ms(text):
    value = float(re.match(r"[\d.]+", text).group())
    if text.endswith("us"):
        return value / 1000
    if text.endswith("ms"):
        return value
    return value * 1000


def over_http2(base, chart, cheap):
    # nghttp drops an empty query, so the liveness route cannot be named here:
    # the cheap request is a 12-column chart, drawn on the loop itself. It
    # goes last, behind the three chart streams.
    run = subprocess.run(["nghttp", "-n", "-s", base + chart, base + chart + "&_=1",
                          base + chart + "&_=2", base + cheap],
                         capture_output=True, text=True)
    rows = re.findall(r"^\s*\d+\s+\+(\S+)\s+\+\S+\s+(\S+)\s+(\d{3})\s+\S+\s+(\S+)$",
                      run.stdout, re.M)
    cheap_ms = [duration_ms(process) for _, process, _, path in rows if path == cheap]
    charts_ms = [duration_ms(end) for end, _, _, path in rows if path != cheap]
    if len(cheap_ms) != 1 or len(charts_ms) != 3:
        print(f"HTTP/2: nghttp did not get every answer: {run.stderr.strip()[-200:]}")
        return None
    return cheap_ms[0], max(charts_ms)


def main():
    base = sys.argv[1]
    columns = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    chart_id = store_chart(base, columns)
    chart = f"/charts?id={chart_id}&chart_type=Bar"
    cheap = f"/charts?id={store_chart(base, 12, 'narrow')}&chart_type=Bar"
    status, alone, size = timed_get(base, chart)
    if status != 200:
        raise SystemExit(f"the chart answered {status}")
    print(f"one {columns}-column bar chart alone: {alone * 1000:.0f} ms, {size / 1e6:.1f} MB of SVG")
    probes, h2 = [], []
    slowest_charts = 0.0
    for _ in range(rounds):
        took, _, p = over_http1(base, chart)
        slowest_charts = max(slowest_charts, took)
        probes += p
        h2.append(over_http2(base, chart, cheap))
    ms = sorted(p * 1000 for p in probes)
    print(f"HTTP/1.1, {rounds} rounds of three concurrent chart GETs (slowest {slowest_charts:.2f} s): "
          f"{len(ms)} liveness answers, median {statistics.median(ms):.1f} ms, slowest {ms[-1]:.1f} ms "
          f"(target under 250 ms: {'met' if ms[-1] < 250 else 'NOT met'})")
    h2 = [r for r in h2 if r]
    if not h2:
        return
    worst = max(l for l, _ in h2)
    print(f"HTTP/2, a 12-column chart on the connection of the three: slowest {worst:.1f} ms "
          f"of {rounds} (charts done after {max(c for _, c in h2):.0f} ms; target under 250 ms: "
          f"{'met' if worst < 250 else 'NOT met'})")


if __name__ == "__main__":
    main()
