"""Times matplotlib's SVG backend for the bar, pie and line charts that
bench/charts.py asks the service for. Prints one JSON object: chart name ->
median milliseconds per render (figure built and written as SVG text).

    /usr/bin/python3 charts_matplotlib.py <iterations>
"""
import io
import json
import random
import statistics
import sys
import time

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402


def bar():
    rnd = random.Random(1)
    fig, ax = plt.subplots(figsize=(6, 4))
    width = 0.8 / 12
    for row in range(12):
        xs = [c + row * width for c in range(6)]
        vs = [10 + 90 * rnd.random() for _ in range(6)]
        es = [5 * rnd.random() for _ in range(6)]
        ax.bar(xs, vs, width, yerr=es, label=f"r{row}")
    ax.set_xticks(range(6), [f"c{c}" for c in range(6)])
    return fig


def pie():
    fig, ax = plt.subplots(figsize=(4, 4))
    ax.pie(range(1, 13))
    return fig


def series():
    rnd = random.Random(2)
    fig, ax = plt.subplots(figsize=(6, 4))
    for s in range(5):
        y, ys = 0.0, []
        for _ in range(1000):
            y += rnd.random() - 0.5
            ys.append(y)
        ax.plot(range(1000), ys, linewidth=2)
    return fig


def median_ms(build, iterations):
    def once():
        fig = build()
        out = io.StringIO()
        fig.savefig(out, format="svg")
        plt.close(fig)

    for _ in range(3):
        once()
    times = []
    for _ in range(iterations):
        t0 = time.perf_counter()
        once()
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    print(json.dumps({"bar": median_ms(bar, n), "pie": median_ms(pie, n), "series": median_ms(series, n)}))
