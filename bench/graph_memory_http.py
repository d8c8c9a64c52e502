"""Resident memory of a running plotforge over many GET /graph (not a test).

Stores a 256 x 256 and a 128 x 128 two-parameter histogram and a 256-bin
one-parameter one, then GETs mixed plot types, sizes, pixel ratios, axes and
smoothing: a warm-up, then the measured run, reading the process's resident
set and its anonymous executable mappings (driver-compiled code) from /proc
before, during and after.

Usage: graph_memory_http.py BASE_URL PID RENDERS WARM_UP
"""
import http.client
import random
import sys
import urllib.parse

from graph import store  # bench/graph.py: PUT /graph, the first identifier


def footprint(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    mappings = 0
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) == 5 and "x" in fields[1]:
                mappings += 1
    return rss, mappings


def histogram(rng, res, two):
    values = [0.0] * (res * res if two else res)
    for _ in range(60000):
        c, r = int(rng.gauss(res * 0.45, res * 0.12)), int(rng.gauss(res * 0.55, res * 0.1))
        if 0 <= c < res and 0 <= r < res:
            values[r * res + c if two else c] += 1.0
    return values


def linear(res, top):
    return {"transform": {"ty": "linear", "vector": [top * i / (res - 1) for i in range(res)],
                          "min_range": 0, "max_range": top}}


def query(i, two_ids, one_id):
    plot_type = ["pseudocolor", "heatmapstatistic", "dotplot", "histogram", "contour"][i % 5]
    ids = one_id if plot_type == "histogram" else two_ids[i % len(two_ids)]
    size = [128, 256, 300, 512][(i // 5) % 4]
    q = {"ids": ids, "width": size, "height": size, "pixel_ratio": 1 + (i // 20) % 2,
         "plot_types": plot_type, "color_palettes": ["viridis", "blues", "reds"][i % 3],
         "show_axes": "true" if (i // 3) % 2 == 0 else "false"}
    if (i // 7) % 3:
        q["smoothing"] = (i % 4 + 1) * 3
    if plot_type == "contour":
        q["contour_levels"] = 0 if (i // 5) % 3 == 0 else 10 + i % 40
    return "/graph?" + urllib.parse.urlencode(q)


def main():
    base, pid, renders, warm_up = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    rng = random.Random(7)
    two_ids = [store(conn, {"x_axis": linear(res, res * 4), "y_axis": linear(res, res),
                            "histograms": [{"inner": histogram(rng, res, True), "res": res,
                                            "compressed": False}]}) for res in (256, 128)]
    one_id = store(conn, {"x_axis": linear(256, 1024), "y_axis": linear(256, 2000),
                          "histograms": [{"inner": histogram(rng, 256, False), "res": 256,
                                          "compressed": False}]})

    def run(first, count):
        for i in range(first, first + count):
            conn.request("GET", query(i, two_ids, one_id))
            reply = conn.getresponse()
            data = reply.read()
            if reply.status != 200:
                raise SystemExit(f"GET {i} failed: {reply.status} {data[:200]!r}")

    run(0, warm_up)
    before = footprint(pid)
    print(f"after {warm_up} warm-up renders: {before[0]} KB resident, {before[1]} executable mappings")
    step = max(1, renders // 6)
    for done in range(0, renders, step):
        run(warm_up + done, min(step, renders - done))
        now = footprint(pid)
        print(f"  {min(done + step, renders):5d} renders: {now[0]} KB resident, {now[1]} executable mappings")
    after = footprint(pid)
    print(f"growth: {100.0 * (after[0] - before[0]) / before[0]:+.1f}% resident, "
          f"{after[1] - before[1]:+d} executable mappings")


if __name__ == "__main__":
    main()
