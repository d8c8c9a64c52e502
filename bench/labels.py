"""Long column names on a running plotforge: the cost of shortening them.

Stores bar charts of 1,000 columns and 3 rows whose column names are 1,024
characters long, and the same charts with 8-character names, then times GET of
each at width 16384 (names shortened from the start and from the end) with
bench/charts_client over one keep-alive HTTP/1.1 connection. Then stores a
chart of 100,000 such columns, GETs it once and prints the service's resident
memory before, right after and a moment after that reply.

    /usr/bin/python3 labels.py <base url> <client> <service pid, 0 if unknown> [iterations]
"""
import http.client
import json
import random
import subprocess
import sys
import time
import urllib.parse


def put(conn, body):
    conn.request("PUT", "/charts", json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        sys.exit(f"PUT /charts: {reply.status} {data[:200]!r}")
    return json.loads(data)["id"]


def chart(columns, name_length, rnd):
    rows = ["r0", "r1", "r2"]
    letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names = ["".join(rnd.choice(letters) for _ in range(name_length - 4)) + f"{c:04d}"[-4:]
             for c in range(columns)]
    return {
        "name": "labels",
        "legend": {r: {"name": r, "color": "#336699"} for r in rows},
        "data": {"columns": names, "rows": rows,
                 "values": [[1 + rnd.random() for _ in range(columns)] for _ in rows]},
    }


def client_ms(client, port, target, iterations):
    out = subprocess.run([client, str(port), target, str(iterations)], check=True,
                         capture_output=True, text=True).stdout.split()
    if int(out[0]) != 200:
        sys.exit(f"GET {target}: {out[0]}")
    return float(out[1])


def rss_mb(pid):
    if pid == 0:
        return float("nan")
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    base, client, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
    iterations = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=600)
    rnd = random.Random(16)
    long_id = put(conn, chart(1000, 1024, rnd))
    short_id = put(conn, chart(1000, 8, rnd))
    print(f"bar chart, 1,000 columns x 3 rows, width 16384: median milliseconds per GET "
          f"({iterations} GETs, one at a time)")
    print(f"{'ellipsis':<10}{'8 chars':>10}{'1024 chars':>12}{'ratio':>8}")
    for style in ("Pre", "Post"):
        query = f"&chart_type=Bar&width=16384&height=400&ellipsis_style={style}"
        short = client_ms(client, url.port, f"/charts?id={short_id}{query}", iterations)
        long = client_ms(client, url.port, f"/charts?id={long_id}{query}", iterations)
        print(f"{style:<10}{short:>10.2f}{long:>12.2f}{long / short:>8.1f}")
    print("target: the 1,024-character names within 20x the 8-character ones")

    big_id = put(conn, chart(100_000, 1024, rnd))
    before = rss_mb(pid)
    started = time.monotonic()
    conn.request("GET", f"/charts?id={big_id}&chart_type=Bar&width=16384&height=400")
    reply = conn.getresponse()
    size = len(reply.read())
    seconds = time.monotonic() - started
    after = rss_mb(pid)
    time.sleep(1)
    print(f"100,000 columns of 1,024 characters: {reply.status}, {size / 1e6:.1f} MB of SVG in "
          f"{seconds:.2f} s; resident memory {before:.0f} MB before, {after:.0f} MB after, "
          f"{rss_mb(pid):.0f} MB a second later")


if __name__ == "__main__":
    main()
