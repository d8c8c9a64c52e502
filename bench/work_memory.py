"""Peak resident memory of a running plotforge under one mix of requests in
flight (not a test). bench/work_memory.sh starts a fresh service per mix.

Mixes:
  repeated   one GET naming a stored 4096 x 4096 histogram 20 times, with
             smoothing 1,2,1,2,... and again without smoothing
  waiting    80 HTTP/2 streams of smoothed GETs (each its own bandwidth) of a
             1024 x 1024 histogram behind three large renders, one connection
  uploads    16 concurrent uploads, each expanding to 4096 x 4096 values
  soak       uploads, smoothed and large GETs from 6 clients over HTTPS for
             SECONDS

Prints the statuses answered and the peak resident set (VmHWM) beside the
bound: 1.25 x (store + work + body budgets) + the idle service.

Usage: work_memory.py MIX BASE_URL PID BUDGET_BYTES [SECONDS]
  BUDGET_BYTES: store + work + body budgets together
"""
import collections
import http.client
import json
import random
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Client:
    def __init__(self, base):
        url = urllib.parse.urlparse(base)
        if url.scheme == "https":
            context = ssl.create_default_context()
            # The service's own throw-away certificate, made by the script.
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            self.conn = http.client.HTTPSConnection(url.hostname, url.port, context=context,
                                                    timeout=120)
        else:
            self.conn = http.client.HTTPConnection(url.hostname, url.port, timeout=120)

    def request(self, method, target, body=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        try:
            self.conn.request(method, target, body, headers)
            reply = self.conn.getresponse()
            data = reply.read()
        except (OSError, http.client.HTTPException):
            self.conn.close()
            return 0, b""
        if reply.getheader("connection", "").lower() == "close":
            self.conn.close()
        return reply.status, data

    def store(self, histograms):
        status, data = self.request("PUT", "/graph", json.dumps({"histograms": histograms}))
        if status != 200:
            raise SystemExit(f"store failed: {status} {data[:200]!r}")
        return json.loads(data)["ids"][0]


def run_length(res, value):
    # res x res bins of `value`, three bytes of JSON.
    return {"inner": [res * res, value], "res": res, "compressed": True}


def sparse(rng, res, events):
    values = [0.0] * (res * res)
    for _ in range(events):
        c, r = int(rng.gauss(res * 0.45, res * 0.12)), int(rng.gauss(res * 0.55, res * 0.1))
        if 0 <= c < res and 0 <= r < res:
            values[r * res + c] += 1.0
    return {"inner": values, "res": res, "compressed": False}


def repeated(base, statuses, _seconds):
    client = Client(base)
    h = client.store([run_length(4096, 1.0)])
    ids = ",".join([h] * 20)
    smoothing = ",".join(["1", "2"] * 10)
    statuses[f"smoothed {client.request('GET', f'/graph?ids={ids}&smoothing={smoothing}')[0]}"] += 1
    statuses[f"plain {client.request('GET', f'/graph?ids={ids}')[0]}"] += 1


def waiting(base, statuses, _seconds):
    client = Client(base)
    h = client.store([sparse(random.Random(7), 1024, 200_000)])
    big = client.store([run_length(2048, 3.0)])
    uris = [f"{base}/graph?ids={big}&width=1200&height=1200&show_axes=true&n={i}" for i in range(3)]
    uris += [f"{base}/graph?ids={h}&smoothing={b}&width=300&height=300" for b in range(1, 81)]
    out = subprocess.run(["nghttp", "-n", "-v", "-t", "300", *uris], capture_output=True,
                         text=True)
    for line in out.stdout.splitlines():
        if ":status:" in line and "recv" in line:
            statuses[int(line.rsplit(":", 1)[1])] += 1
    if out.returncode:
        statuses[f"nghttp exit {out.returncode}"] += 1


def uploads(base, statuses, _seconds):
    def one(i):
        statuses[Client(base).request("PUT", "/graph",
                                      json.dumps({"histograms": [run_length(4096, i + 1.0)]}))[0]] += 1

    threads = [threading.Thread(target=one, args=(i,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def soak(base, statuses, seconds):
    rng = random.Random(11)
    seed = Client(base)
    ids = [seed.store([sparse(rng, 512, 50_000)]) for _ in range(4)]
    lock = threading.Lock()
    stop = time.monotonic() + seconds

    def worker(k):
        client = Client(base)
        local = random.Random(k)
        while time.monotonic() < stop:
            pick = local.random()
            if pick < 0.2:
                body = json.dumps({"histograms": [run_length(local.choice([512, 1024, 2048]),
                                                             local.random() * 50)]})
                status = client.request("PUT", "/graph", body)[0]
            elif pick < 0.8:
                q = f"ids={local.choice(ids)}&smoothing={local.randint(1, 40)}&width=300&height=300"
                status = client.request("GET", "/graph?" + q)[0]
            else:
                q = f"ids={local.choice(ids)}&width=1500&height=1500&show_axes=true"
                status = client.request("GET", "/graph?" + q)[0]
            with lock:
                statuses[status] += 1

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    mix, base, pid, budgets = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 300.0
    idle = status_kib(pid, "VmRSS")
    statuses = collections.Counter()
    started = time.monotonic()
    {"repeated": repeated, "waiting": waiting, "uploads": uploads, "soak": soak}[mix](
        base, statuses, seconds)
    peak = status_kib(pid, "VmHWM")
    bound = 1.25 * budgets / 1024 + idle
    verdict = "within" if peak <= bound else "OVER"
    answers = ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items(), key=str))
    print(f"{mix:9s} {time.monotonic() - started:6.1f} s  peak {peak / 1024:7.1f} MiB  "
          f"bound {bound / 1024:7.1f} MiB (idle {idle / 1024:.1f})  {verdict}  [{answers}]")


if __name__ == "__main__":
    main()
