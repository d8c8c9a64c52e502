"""The render line's fairness: a burst of heavy renders from one client and
a small render from another.

Against a running plotforge (plain HTTP):
1. Stores a 256 x 256 histogram (bench/graph_liveness.py's) and times three
   SIDE x SIDE renders one after another; the longest is the single render.
2. One client queues RENDERS of them at once on one HTTP/2 connection
   (nghttp, prior knowledge). Meanwhile another client, on its own HTTP/1.1
   connection, sends a 32 x 32 GET every 0.5 s until the burst is over.
   Prints the slowest 32 x 32 answer beside twice the single render (the
   target), and how the line answered the burst (200s and 503s).

Usage: render_line.py BASE_URL [RENDERS] [SIDE]
"""
import re
import subprocess
import sys
import threading
import time

from graph_liveness import get, store


def burst(base, target, renders, out):
    run = subprocess.run(["nghttp", "-n", "-s", "-m", str(renders), base + target],
                         capture_output=True, text=True)
    out["codes"] = re.findall(r"^\s*\d+\s+\+\S+\s+\+\S+\s+\S+\s+(\d{3})\s", run.stdout, re.M)
    out["rc"] = run.returncode


def main():
    base = sys.argv[1]
    renders = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 4000
    graph_id = store(base)
    heavy = f"/graph?ids={graph_id}&width={side}&height={side}&pixel_ratio=1"
    small = f"/graph?ids={graph_id}&width=32&height=32"
    get(base, small)  # warm the pipelines and the glyph cache
    single = 0.0
    for _ in range(3):
        status, took = get(base, heavy)
        if status != 200:
            raise SystemExit(f"a single heavy render answered {status}")
        single = max(single, took)

    out = {}
    client = threading.Thread(target=burst, args=(base, heavy, renders, out))
    start = time.perf_counter()
    client.start()
    time.sleep(0.5)  # the burst is queued by now
    waits = []
    while client.is_alive():
        status, took = get(base, small)
        if status != 200:
            raise SystemExit(f"the 32x32 GET answered {status}")
        waits.append(took)
        time.sleep(0.5)
    client.join()
    took = time.perf_counter() - start
    codes = out.get("codes", [])
    print(f"single {side}x{side} render: {single:.2f} s (longest of 3); burst of {renders} on one "
          f"HTTP/2 connection: {codes.count('200')} answered 200, {codes.count('503')} 503, "
          f"over in {took:.1f} s")
    if waits:
        print(f"another client's 32x32 GET, {len(waits)} times during the burst: slowest "
              f"{max(waits):.2f} s, median {sorted(waits)[len(waits) // 2]:.2f} s; target under "
              f"{2 * single:.2f} s (twice the single render): "
              f"{'met' if max(waits) < 2 * single else 'NOT met'}")


if __name__ == "__main__":
    main()
