#!/usr/bin/python3
"""Shapely's simplify on the lines of kavrin_bench's BM_Thin benchmarks.

Times shapely.geometry.LineString(coords).simplify(width,
preserve_topology=False) in process, the LineString made beforehand as a
caller of simplify has it, on the same points as BM_ThinSurveyLine and
BM_ThinRandomWalk: a straight line of points 1 cm apart in survey
coordinates and a random walk of steps up to 1 in x and y from the same
64-bit linear congruential generator. Prints the median and the fastest
round for each line, in milliseconds, with the number of points kept.

  /usr/bin/python3 bench/shapely_simplify.py [points [rounds [width]]]
"""
import statistics
import sys
import time

import numpy
from shapely.geometry import LineString


def survey_line(n):
    i = numpy.arange(n, dtype=numpy.float64)
    return numpy.column_stack([4512000 + 0.008 * i, 5678000 + 0.006 * i])


def random_walk(n):
    # state = state * 6364136223846793005 + 1442695040888963407 mod 2^64;
    # each draw (state >> 11) * 2^-52 - 1, in [-1, 1): x's step, then y's.
    state = numpy.uint64(20261225)
    a, c = numpy.uint64(6364136223846793005), numpy.uint64(1442695040888963407)
    draws = numpy.empty(2 * n, dtype=numpy.uint64)
    with numpy.errstate(over="ignore"):
        for k in range(2 * n):
            state = state * a + c
            draws[k] = state
    steps = (draws >> numpy.uint64(11)).astype(numpy.float64) * 2.0**-52 - 1
    return numpy.cumsum(steps.reshape(n, 2), axis=0)


def timed(rounds, line, width):
    geometry = LineString(line)
    times, kept = [], 0
    for _ in range(rounds):
        start = time.perf_counter()
        simplified = geometry.simplify(width, preserve_topology=False)
        times.append(time.perf_counter() - start)
        kept = len(simplified.coords)
    return statistics.median(times), min(times), kept


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    width = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    for name, make in (("survey line", survey_line), ("random walk", random_walk)):
        median, fastest, kept = timed(rounds, make(n), width)
        print(f"{name}: {n} points, width {width}: median {median * 1000:.2f} ms, "
              f"fastest {fastest * 1000:.2f} ms, {kept} kept")


if __name__ == "__main__":
    main()
