"""The Python module's speed, side by side with Shapely, from Python.

    KAVRIN_BUILD=build/default /usr/bin/python3 bench/python_bench.py [rounds [lines]]

1. One line: BM_ChannelPassNoisyLine's noisy 1300-point line (written by the
   build's bench/noisy_line), thinned with width 1 by kavrin.thin from a
   float64 array, conversion of the doubles included, and simplified with
   tolerance 1 by Shapely's simplify(1, preserve_topology=False), each call
   timed alone, many calls a round.
2. Many lines: 10,000 (or `lines`) noisy lines of 1,000 points, by
   kavrin.thin_many on one thread and on all cores, and by Shapely's
   simplify one after another.

Every round times every case once, in turn, so that a busy spell of the
machine falls on all alike; the median and the fastest round are printed.
Nothing is asserted: a slower machine is not a failure.
"""

import os
import statistics
import sys
import time

build = os.environ.get("KAVRIN_BUILD", "build/default")
sys.path.insert(0, os.path.join(build, "python"))

import numpy as np  # noqa: E402
import shapely  # noqa: E402
from shapely.geometry import LineString  # noqa: E402

import kavrin  # noqa: E402


def noisy_line_points():
    import subprocess

    text = subprocess.run([os.path.join(build, "bench", "noisy_line"), "1300"], check=True,
                          capture_output=True, text=True).stdout
    rows = [line.split()[:2] for line in text.splitlines() if line != "Ende"]
    return np.array(rows, dtype=float)


def many_lines(count, n):
    random = np.random.default_rng(1)
    i = np.arange(n)
    return [np.column_stack((4512000 + i * 2.5 + random.uniform(-1.5, 1.5, n),
                             5678000 + i * 1.5 + random.uniform(-1.5, 1.5, n))) for _ in range(count)]


def per_call(function, calls):
    started = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - started) / calls


def report(title, cases, rounds, unit, scale):
    """Runs each case (which gives seconds) once a round; prints the median
    and the fastest round, each as `scale` shows seconds."""
    times = {name: [] for name in cases}
    order = list(cases)
    for r in range(rounds):
        for name in order[r % len(order):] + order[:r % len(order)]:
            times[name].append(cases[name]())
    print(title)
    for name in cases:
        print(f"  {name:<52} median {scale(statistics.median(times[name])):>10.1f} {unit}"
              f"   fastest {scale(min(times[name])):>10.1f} {unit}")
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    cores = len(os.sched_getaffinity(0))
    print(f"kavrin {kavrin.__version__}, Shapely {shapely.__version__} (GEOS {shapely.geos.geos_version_string}),"
          f" NumPy {np.__version__}, Python {sys.version.split()[0]}, {cores} cores, {rounds} rounds")

    xy = noisy_line_points()
    line = LineString(xy)
    kept = kavrin.thin(xy, 1.0)
    simplified = line.simplify(1, preserve_topology=False)
    print(f"the noisy line: {len(xy)} points; kavrin keeps {len(kept)}, Shapely {len(simplified.coords)}")
    calls = 200
    one = report("one line, per call:", {
        "kavrin.thin(xy, 1.0)": lambda: per_call(lambda: kavrin.thin(xy, 1.0), calls),
        "xy[kavrin.thin(xy, 1.0)] (the kept points)": lambda: per_call(lambda: xy[kavrin.thin(xy, 1.0)], calls),
        "line.simplify(1, preserve_topology=False)":
            lambda: per_call(lambda: line.simplify(1, preserve_topology=False), calls),
        "LineString(xy).simplify(1, preserve_topology=False)":
            lambda: per_call(lambda: LineString(xy).simplify(1, preserve_topology=False), calls),
    }, rounds, "us", lambda s: s * 1e6)
    print(f"  kavrin.thin / line.simplify: {one['kavrin.thin(xy, 1.0)'] / one['line.simplify(1, preserve_topology=False)']:.2f}"
          f"; the kept points / LineString(xy).simplify: "
          f"{one['xy[kavrin.thin(xy, 1.0)] (the kept points)'] / one['LineString(xy).simplify(1, preserve_topology=False)']:.2f}")

    lines = many_lines(count, 1000)
    geometries = [LineString(points) for points in lines]
    many_rounds = max(1, rounds // 6)
    many = report(f"{len(lines)} lines of 1000 points, lines per second ({many_rounds} rounds):", {
        "kavrin.thin_many(lines, 1.0, threads=1)": lambda: per_call(lambda: kavrin.thin_many(lines, 1.0, threads=1), 1),
        f"kavrin.thin_many(lines, 1.0) on all {cores} cores": lambda: per_call(lambda: kavrin.thin_many(lines, 1.0), 1),
        "[g.simplify(1, preserve_topology=False) for g in lines]": lambda: per_call(
            lambda: [g.simplify(1, preserve_topology=False) for g in geometries], 1),
    }, many_rounds, "lines/s", lambda s: len(lines) / s)
    one_core = many["kavrin.thin_many(lines, 1.0, threads=1)"]
    all_cores = many[f"kavrin.thin_many(lines, 1.0) on all {cores} cores"]
    print(f"  all cores / one core: {one_core / all_cores:.1f}")
    # Whether the threads found cores free: on a machine of its own, all of
    # them busy; the CPU time a line takes shows whether they slowed each
    # other down.
    for threads in (1, 0):
        wall, cpu = time.perf_counter(), time.process_time()
        kavrin.thin_many(lines, 1.0, threads=threads)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        print(f"  threads={threads}: {cpu / wall:.1f} cores busy, {cpu / len(lines) * 1e6:.1f} us of CPU a line")
    print(f"  load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
