"""What kavrin-plot's tests read and run, independently of the program:
the examples' point files, reduced files, kavrin run on them, and the
largest distance of a dropped point from its piece."""
import math
import os
import re
import subprocess
import tempfile

def command(program):
    """The command that runs a built program: under the emulator a build for
    another machine names in KAVRIN_EMULATOR."""
    return os.environ.get("KAVRIN_EMULATOR", "").split() + [os.path.abspath(program)]


NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d*)([eE][+-]?\d+)?$")


def point_file(path):
    """The examples' points: three numbers a record, up to a word that is not a number."""
    tokens = open(path, "rb").read().decode("ascii").split()
    values = []
    for t in tokens:
        if not NUMBER.match(t):
            break
        values.append(float(t))
    return [(values[i], values[i + 1]) for i in range(0, len(values) - 2, 3)]


def reduced_lines(text):
    """Point lines of two fields with three decimals each, then perhaps Ende."""
    points = []
    for line in text.split("\r\n"):
        m = re.fullmatch(r" *(-?\d+\.\d{3}) *(-?\d+\.\d{3})", line)
        if m:
            points.append((float(m.group(1)), float(m.group(2))))
    return points


def reduced_file(path):
    return reduced_lines(open(path, "rb").read().decode("ascii"))


def kavrin_keeps(kavrin, points, width):
    """The point lines the command `kavrin` writes for `width`, run as a user runs it (no terminal)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.txt")
        run = subprocess.run([*kavrin, points, out, width], capture_output=True, start_new_session=True)
        assert run.returncode == 0, f"kavrin {width}: status {run.returncode}"
        return reduced_file(out)


def kept_places(original, kept):
    """Each kept point's place in the original: the next original point printed as it."""
    places, i = [], 0
    for p in kept:
        while abs(original[i][0] - p[0]) > 0.0006 or abs(original[i][1] - p[1]) > 0.0006:
            i += 1
        places.append(i)
        i += 1
    return places


def dropped_distances(original, kept):
    """{place of a dropped point: its distance from the segment joining the kept points around it}."""
    places = kept_places(original, kept)
    distances = {}
    for a, b in zip(places, places[1:]):
        (ax, ay), (bx, by) = original[a], original[b]
        for i in range(a + 1, b):
            px, py = original[i]
            dx, dy, qx, qy = bx - ax, by - ay, px - ax, py - ay
            t = max(0.0, min(1.0, (qx * dx + qy * dy) / (dx * dx + dy * dy))) if dx or dy else 0.0
            distances[i] = math.hypot(qx - t * dx, qy - t * dy)
    return distances


def largest_distance(original, kept):
    """Of a point between two consecutive kept points from the segment joining them; None if none."""
    return max(dropped_distances(original, kept).values(), default=None)
