"""Liveness during heavy renders, and the wait behind abandoned renders.

Against a running plotforge (plain HTTP):
1. Stores a 256 x 256 two-parameter histogram, then runs RENDERS concurrent
   GET /graph of it at 4000 x 4000 pixels, each on its own connection, while
   one more connection asks the liveness route (GET /graph?) every 20 ms.
   Prints the liveness answers' median, slowest and how many took over 250 ms.
2. Sends three 8000 x 8000 requests whose clients leave after 0.3 s, then one
   small GET, and prints how long the small one waited beside how long one
   8000 x 8000 render takes alone.

Usage: graph_liveness.py BASE_URL [RENDERS]
"""
import http.client
import json
import socket
import statistics
import sys
import threading
import time
import urllib.parse

RES = 256


def histogram():
    # Three round populations: enough bins in use that the plot pass has work.
    values = [0.0] * (RES * RES)
    for cx, cy, r, peak in ((70, 60, 30, 400.0), (170, 150, 40, 900.0), (120, 200, 20, 300.0)):
        for y in range(max(0, cy - r), min(RES, cy + r)):
            for x in range(max(0, cx - r), min(RES, cx + r)):
                d = ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
                if d < 1:
                    values[y * RES + x] += peak * (1 - d)
    return values


def store(base):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    table = [i * 4.0 for i in range(RES)]
    axis = {"transform": {"ty": "linear", "vector": table, "min_range": 0, "max_range": 1024}}
    body = {"x_axis": axis, "y_axis": axis,
            "histograms": [{"inner": histogram(), "res": RES, "compressed": False}]}
    conn.request("PUT", "/graph", json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"store failed: {reply.status} {data[:200]!r}")
    return urllib.parse.quote(json.loads(data)["ids"][0])


def get(base, target, timeout=600):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=timeout)
    start = time.perf_counter()
    conn.request("GET", target)
    reply = conn.getresponse()
    reply.read()
    conn.close()
    return reply.status, time.perf_counter() - start


def probe_liveness(base, done, probes):
    """Asks the liveness route every 20 ms on one connection until `done` is
    set, appending each answer's seconds to `probes`."""
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    while not done.is_set():
        t0 = time.perf_counter()
        conn.request("GET", "/graph?")
        reply = conn.getresponse()
        reply.read()
        probes.append(time.perf_counter() - t0)
        if reply.status != 204:
            raise SystemExit(f"liveness answered {reply.status}")
        time.sleep(0.02)


def liveness_during_renders(base, graph_id, renders):
    target = f"/graph?ids={graph_id}&width=4000&height=4000&pixel_ratio=1"
    done = threading.Event()
    results = []

    def render():
        results.append(get(base, target))

    threads = [threading.Thread(target=render) for _ in range(renders)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    probes = []
    prober = threading.Thread(target=probe_liveness, args=(base, done, probes))
    prober.start()
    for t in threads:
        t.join()
    done.set()
    prober.join()
    took = time.perf_counter() - start
    bad = [s for s, _ in results if s != 200]
    if bad:
        raise SystemExit(f"renders answered {bad}")
    ms = sorted(p * 1000 for p in probes)
    print(f"{renders} renders of 4000x4000 took {took:.2f} s; {len(ms)} liveness answers: "
          f"median {statistics.median(ms):.1f} ms, slowest {ms[-1]:.1f} ms, "
          f"over 250 ms: {sum(1 for m in ms if m > 250)}")


def abandoned_then_small(base, graph_id):
    big = f"/graph?ids={graph_id}&width=8000&height=8000&pixel_ratio=1"
    _, alone = get(base, big)
    url = urllib.parse.urlparse(base)
    for _ in range(3):
        s = socket.create_connection((url.hostname, url.port))
        s.sendall(f"GET {big} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
        threading.Timer(0.3, s.close).start()
    time.sleep(0.35)
    status, waited = get(base, f"/graph?ids={graph_id}&width=100&height=100")
    if status != 200:
        raise SystemExit(f"small GET answered {status}")
    print(f"one 8000x8000 render alone: {alone:.2f} s; a small GET after three abandoned "
          f"8000x8000 requests waited {waited:.2f} s")


def main():
    base = sys.argv[1]
    renders = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    graph_id = store(base)
    get(base, f"/graph?ids={graph_id}")  # warm the pipelines and the glyph cache
    liveness_during_renders(base, graph_id, renders)
    abandoned_then_small(base, graph_id)


if __name__ == "__main__":
    main()
