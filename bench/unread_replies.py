"""Other clients beside one that holds the work budget with unread replies.

Against a running plotforge (plain HTTP), stores a bar chart of COLUMNS
(20,000) columns, a 12-column chart and a small histogram. Then, for ROUNDS
rounds:
1. a hog: one HTTP/2 connection (prior knowledge) whose windows stay at 0
   sends HOG_GETS (40) GETs of the wide chart in one write and never opens a
   window, so every reply it asks for is made and left unsent;
2. once the hog's requests are in, another client GETs the 12-column chart
   and a 32 x 32 graph, each on a fresh HTTP/1.1 connection, and times them
   (target: both within 1 s).
Prints each round's two times and statuses, and the slowest of all.

Usage: unread_replies.py BASE_URL [COLUMNS] [ROUNDS] [HOG_GETS]
"""
import http.client
import json
import socket
import struct
import sys
import threading
import time
import urllib.parse

from chart_liveness import store_chart
from graph_liveness import get as timed_get


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(name, value):
    # HPACK literal field without indexing, new name, no Huffman coding.
    def text(s):
        b = s.encode()
        assert len(b) < 127
        return bytes([len(b)]) + b
    return b"\x00" + text(name) + text(value)


def hog(base, target, gets, stop):
    """Sends `gets` GETs of `target` with every window at 0; reads (to keep
    the socket drained of HEADERS) but never opens a window."""
    url = urllib.parse.urlparse(base)
    sock = socket.create_connection((url.hostname, url.port))
    settings = struct.pack(">HI", 0x4, 0)  # SETTINGS_INITIAL_WINDOW_SIZE = 0
    out = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + frame(0x4, 0, 0, settings)
    for i in range(gets):
        block = (literal(":method", "GET") + literal(":scheme", "http") +
                 literal(":authority", "x") + literal(":path", target))
        out += frame(0x1, 0x5, 1 + 2 * i, block)  # HEADERS, END_STREAM | END_HEADERS
    sock.sendall(out)
    sock.settimeout(0.1)
    while not stop.is_set():
        try:
            data = sock.recv(65536)
            if not data:
                break
        except socket.timeout:
            continue
    sock.close()


def store_graph(base):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    body = {"histograms": [{"inner": [i % 7 for i in range(256)], "res": 16, "compressed": False}]}
    conn.request("PUT", "/graph", json.dumps(body), {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"graph store failed: {reply.status} {data[:200]!r}")
    return urllib.parse.quote(json.loads(data)["ids"][0])


def main():
    base = sys.argv[1]
    columns = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    gets = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    wide = store_chart(base, columns, "wide")
    small = store_chart(base, 12, "small")
    graph = store_graph(base)
    worst = 0.0
    for r in range(rounds):
        stop = threading.Event()
        t = threading.Thread(target=hog, args=(base, f"/charts?id={wide}&chart_type=Bar", gets, stop))
        t.start()
        time.sleep(2.0)  # the hog's charts are drawn and held meanwhile
        chart_status, chart_s = timed_get(base, f"/charts?id={small}&chart_type=Bar")
        graph_status, graph_s = timed_get(base, f"/graph?ids={graph}&width=32&height=32&pixel_ratio=1")
        worst = max(worst, chart_s, graph_s)
        print(f"round {r + 1}: 12-column chart {chart_status} in {chart_s:.3f} s, "
              f"32x32 graph {graph_status} in {graph_s:.3f} s", flush=True)
        stop.set()
        t.join()
        time.sleep(1.0)  # the hog's connection closes and frees what it held
    print(f"slowest: {worst:.3f} s (target: under 1 s)")


if __name__ == "__main__":
    main()
