"""The doors outside the budgets (not a test): one abuse mix against a running
plotforge, with the liveness check probed on a fresh connection every 100 ms
meanwhile and for 2 s after. bench/doors.sh starts a fresh service per mix.

Mixes:
  images      two concurrent GETs of a stored 1.5 GiB image file (larger than
              the work budget: both refused), then of a 200 MiB one (served
              one after the other within the budget)
  chunklines  three connections each sending a 768 MiB chunk-size line
  idle        21,000 plain connections that send nothing, held 20 s
  handshakes  20,000 TLS connections that send 11 bytes of a ClientHello each,
              held 20 s

Prints the statuses, the peak resident set (VmHWM) beside the bound
1.25 x (store + work + body budgets + the idle service), the resident set 2 s
after, and the liveness probes' slowest answer during and after the mix
beside 250 ms.

Usage: doors.py MIX BASE_URL PID BUDGET_BYTES WORKDIR
"""
import http.client
import json
import os
import resource
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

from work_memory import status_kib

MIB = 1 << 20


def tls_context():
    context = ssl.create_default_context()
    # The service's own throw-away certificate, made by the script.
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class Prober(threading.Thread):
    """The liveness check on a fresh connection every 100 ms."""

    def __init__(self, base):
        super().__init__(daemon=True)
        url = urllib.parse.urlparse(base)
        self.host, self.port, self.tls = url.hostname, url.port, url.scheme == "https"
        self.samples = []  # (start time, seconds or None for a failure)
        self.errors = []
        self.stop = False

    def probe(self):
        start = time.monotonic()
        try:
            if self.tls:
                conn = http.client.HTTPSConnection(self.host, self.port, timeout=5,
                                                   context=tls_context())
            else:
                conn = http.client.HTTPConnection(self.host, self.port, timeout=5)
            conn.request("GET", "/graph?")
            reply = conn.getresponse()
            reply.read()
            conn.close()
            return reply.status == 204, time.monotonic() - start
        except (OSError, http.client.HTTPException) as e:
            self.errors.append(repr(e))
            return False, time.monotonic() - start

    def run(self):
        while not self.stop:
            start = time.monotonic()
            ok, took = self.probe()
            self.samples.append((start, took if ok else None))
            time.sleep(max(0.0, 0.1 - (time.monotonic() - start)))

    def summary(self, since, until):
        taken = [s for s in self.samples if since <= s[0] < until]
        failed = sum(1 for _, t in taken if t is None)
        times = sorted(t for _, t in taken if t is not None)
        slowest = times[-1] * 1000 if times else float("nan")
        over = sum(1 for t in times if t > 0.25)
        slow = ", ".join(("failed" if t is None else f"{t * 1000:.0f} ms") +
                         f" at {s - since:.1f} s" for s, t in taken if t is None or t > 0.25)
        return (f"{len(taken)} probes, {failed} failed, {over} over 250 ms, slowest "
                f"{slowest:.0f} ms" + (f" ({slow})" if slow else ""))


def request(base, method, target, body=None):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=300)
    conn.request(method, target, body, {"Content-Type": "application/json"} if body else {})
    reply = conn.getresponse()
    size = 0
    while True:
        piece = reply.read(1 << 20)
        if not piece:
            break
        size += len(piece)
    conn.close()
    return reply.status, size


def store_image(base, path):
    url = urllib.parse.urlparse(base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
    conn.request("PUT", "/images", json.dumps({"uris": {"a": path}}),
                 {"Content-Type": "application/json"})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"store failed: {reply.status} {data[:200]!r}")
    return json.loads(data)["ids"]["a"]


def concurrent_gets(base, target, count):
    results = [None] * count

    def get(i):
        try:
            results[i] = request(base, "GET", target)
        except (OSError, http.client.HTTPException) as e:
            results[i] = (0, str(e))

    threads = [threading.Thread(target=get, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def mix_images(base, workdir):
    out = []
    for size_mib in (1536, 200):
        path = os.path.join(workdir, f"image-{size_mib}.png")
        with open(path, "wb") as f:
            block = os.urandom(MIB)
            for _ in range(size_mib):
                f.write(block)
        image = store_image(base, path)
        results = concurrent_gets(base, f"/images?id={urllib.parse.quote(image)}", 2)
        out.append(f"{size_mib} MiB: " + ", ".join(f"{s} ({n} bytes)" for s, n in results))
        os.unlink(path)
    return "; ".join(out)


def endless_chunk_line(host, port, total):
    sock = socket.create_connection((host, port))
    sock.sendall(b"PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n1;a=")
    piece = b"a" * MIB
    sent = 0
    try:
        while sent < total:
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    sock.settimeout(5)
    try:
        reply = sock.recv(200)
    except OSError:
        reply = b""
    sock.close()
    return sent, reply.split(b"\r\n", 1)[0].decode(errors="replace")


def mix_chunklines(base, workdir):
    url = urllib.parse.urlparse(base)
    results = [None] * 3

    def one(i):
        results[i] = endless_chunk_line(url.hostname, url.port, 768 * MIB)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return ", ".join(f"sent {s // MIB} MiB, answered {r!r}" for s, r in results)


# Connections are held by child processes, each below this process's
# descriptor limit.
HOLDER = r"""
import socket, sys, time, ssl
host, port, count, hold, hello = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
held, refused = [], 0
start = time.monotonic()
for _ in range(count):
    try:
        s = socket.create_connection((host, port), timeout=5)
        if hello == "1":
            s.send(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
        held.append(s)
    except OSError:
        refused += 1
print(len(held), refused, time.monotonic() - start, flush=True)
time.sleep(hold)
"""


def hold_connections(base, total, hello, hold=20.0, per_process=7000):
    url = urllib.parse.urlparse(base)
    procs = []
    left = total
    while left > 0:
        n = min(per_process, left)
        procs.append(subprocess.Popen(
            [sys.executable, "-c", HOLDER, url.hostname, str(url.port), str(n), str(hold),
             "1" if hello else "0"], stdout=subprocess.PIPE, text=True))
        left -= n
    counts = [p.stdout.readline().split() for p in procs]
    for p in procs:
        p.wait()
    connected = sum(int(c[0]) for c in counts if c)
    failed = sum(int(c[1]) for c in counts if c)
    took = max(float(c[2]) for c in counts if c)
    return f"{connected} connected in {took:.1f} s, {failed} failed to connect"


def mix_idle(base, workdir):
    return hold_connections(base, 21000, hello=False)


def mix_handshakes(base, workdir):
    return hold_connections(base, 20000, hello=True)


def main():
    mix, base, pid, budgets, workdir = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(
        sys.argv[4]), sys.argv[5]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    time.sleep(0.5)
    idle_kib = status_kib(pid, "VmRSS")
    bound_mib = 1.25 * (budgets / MIB + idle_kib / 1024)
    prober = Prober(base)
    prober.start()
    start = time.monotonic()
    result = {"images": mix_images, "chunklines": mix_chunklines, "idle": mix_idle,
              "handshakes": mix_handshakes}[mix](base, workdir)
    end = time.monotonic()
    time.sleep(2.0)
    after = time.monotonic()
    prober.stop = True
    prober.join()
    cpu = "?"
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    print(f"{mix}: {result}")
    print(f"  peak {status_kib(pid, 'VmHWM') / 1024:.0f} MiB (bound {bound_mib:.0f} MiB, idle "
          f"{idle_kib / 1024:.0f} MiB), {status_kib(pid, 'VmRSS') / 1024:.0f} MiB 2 s after, "
          f"{cpu} CPU-s, {end - start:.1f} s")
    print(f"  liveness during: {prober.summary(start, end)}")
    print(f"  liveness after:  {prober.summary(end, after + 1)}")
    if prober.errors:
        print(f"  failed probes: {', '.join(sorted(set(prober.errors)))}")


if __name__ == "__main__":
    main()
