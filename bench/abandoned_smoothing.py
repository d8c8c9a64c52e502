"""CPU that the service burns for smoothing requests nobody waits for.

Against a running plotforge (plain HTTP) whose process id is given:
1. Stores 3 x COUNT + 1 distinct RES x RES histograms (so that no request
   finds another's smoothed values), then serves one GET of the last with
   smoothing SMOOTHING and measures the service's CPU time for it: the
   served cost of one request.
2. For each way of abandoning, sends COUNT such GETs, each naming its own
   histogram, and abandons them at once:
   - close: each on its own HTTP/1.1 connection, closed right after sending;
   - rst: on one HTTP/2 connection, RST_STREAM (CANCEL) right after HEADERS;
   - window: on one HTTP/2 connection, WINDOW_UPDATE of 2^31-1 on each stream
     right after HEADERS, which overflows the stream's window, so that the
     service itself resets the stream.
   The HTTP/2 connections stay open (and quiet) while the CPU is measured.
   Then waits until the service's CPU time stops growing and prints what the
   COUNT requests burned beside COUNT times the served cost (target: at most
   5%).
The service's CPU time is user plus system time from /proc/PID/stat.

Usage: abandoned_smoothing.py BASE_URL PID [COUNT] [RES] [SMOOTHING]
"""
import http.client
import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def wait_until_idle(pid, limit):
    """Waits until two seconds in a row add under 0.05 CPU-s (or `limit`
    seconds pass); the CPU time then."""
    start, quiet = time.monotonic(), 0
    last = cpu_seconds(pid)
    while time.monotonic() - start < limit:
        time.sleep(1)
        now = cpu_seconds(pid)
        quiet = quiet + 1 if now - last < 0.05 else 0
        last = now
        if quiet >= 2:
            break
    return last


def store(base, res, seed):
    # Sparse counts over a seed-dependent pattern: distinct content keys.
    values = [float((i * 2654435761 + seed * 40503) % 11 == 0) * ((i + seed) % 5) for i in range(res * res)]
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    body = {"histograms": [{"inner": values, "res": res, "compressed": False}]}
    conn.request("PUT", "/graph", json.dumps(body, separators=(",", ":")),
                 {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"store failed: {reply.status} {data[:200]!r}")
    return urllib.parse.quote(json.loads(data)["ids"][0])


def target(graph_id, smoothing):
    return f"/graph?ids={graph_id}&smoothing={smoothing}"


# >>h2: just enough HTTP/2 to send requests and walk away from them.
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def hpack_int(n, prefix_bits, first=0):
    top = (1 << prefix_bits) - 1
    if n < top:
        return bytes([first | n])
    out, n = [first | top], n - top
    while n >= 128:
        out.append(n % 128 + 128)
        n //= 128
    return bytes(out + [n])


def literal(name, value):
    # Literal field without indexing, new name, no Huffman coding.
    return b"\x00" + hpack_int(len(name), 7) + name + hpack_int(len(value), 7) + value


class H2Connection:
    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port))
        self.sock.sendall(PREFACE + frame(4, 0, 0))
        self.next_stream = 1
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        # Reads what the service sends; acknowledges its SETTINGS.
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while len(buf) >= 9:
                length = int.from_bytes(buf[:3], "big")
                if len(buf) < 9 + length:
                    break
                kind, flags = buf[3], buf[4]
                if kind == 4 and not flags & 1:
                    self.sock.sendall(frame(4, 1, 0))
                buf = buf[9 + length:]

    def get(self, path, host):
        stream = self.next_stream
        self.next_stream += 2
        block = (literal(b":method", b"GET") + literal(b":scheme", b"http") +
                 literal(b":authority", host.encode()) + literal(b":path", path.encode()))
        self.sock.sendall(frame(1, 0x5, stream, block))  # END_STREAM | END_HEADERS
        return stream

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()
# <<h2


def abandon(base, way, ids, smoothing):
    url = urllib.parse.urlparse(base)
    host = f"{url.hostname}:{url.port}"
    if way == "close":
        for graph_id in ids:
            s = socket.create_connection((url.hostname, url.port))
            s.sendall(f"GET {target(graph_id, smoothing)} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
            # Long enough for the request to reach the service, not to run.
            time.sleep(0.005)
            s.close()
        return None
    conn = H2Connection(url.hostname, url.port)
    for graph_id in ids:
        stream = conn.get(target(graph_id, smoothing), host)
        if way == "rst":
            conn.send(frame(3, 0, stream, struct.pack(">I", 8)))  # CANCEL
        else:
            conn.send(frame(8, 0, stream, struct.pack(">I", 0x7FFFFFFF)))
    return conn


def main():
    base, pid = sys.argv[1], int(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    res = int(sys.argv[4]) if len(sys.argv) > 4 else 1024
    smoothing = int(sys.argv[5]) if len(sys.argv) > 5 else 208
    ways = ["close", "rst", "window"]
    ids = [store(base, res, seed) for seed in range(len(ways) * count + 1)]
    url = urllib.parse.urlparse(base)

    wait_until_idle(pid, 30)
    before = cpu_seconds(pid)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=3600)
    conn.request("GET", target(ids[-1], smoothing))
    reply = conn.getresponse()
    reply.read()
    if reply.status != 200:
        raise SystemExit(f"the served request answered {reply.status}")
    served = wait_until_idle(pid, 30) - before
    print(f"one served GET of a {res}x{res} histogram with smoothing {smoothing}: "
          f"{served:.2f} CPU-s")

    for i, way in enumerate(ways):
        before = cpu_seconds(pid)
        held = abandon(base, way, ids[i * count:(i + 1) * count], smoothing)
        # Long enough for every abandoned request to run to its end, when
        # nothing stops them, on a machine of one core.
        burned = wait_until_idle(pid, 30 + 1.5 * count * served) - before
        if held:
            held.close()
        share = burned / (count * served) if served > 0 else float("nan")
        print(f"{way:>6}: {count} abandoned requests burned {burned:.2f} CPU-s, "
              f"{100 * share:.1f}% of serving them ({count * served:.1f} CPU-s); target at most 5%: "
              f"{'met' if share <= 0.05 else 'NOT met'}")


if __name__ == "__main__":
    main()
