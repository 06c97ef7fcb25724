#!/usr/bin/env python3
"""kavrin-plot --widths --table and --keep against kavrin's own outputs.

For each width of a list, the table's count is the number of point lines
kavrin writes for it, its share follows, and its largest distance of a
dropped point is the one computed here from kavrin's output; --keep gives
the widest width of a list that keeps enough, and within a range a width
where the count crosses: kavrin keeps enough with it and too few with the
next stored value up. Then the widths and command lines it refuses, and the
point files kavrin would stop on during the reduction.
Usage: widths_command.py <kavrin> <kavrin-plot> <examples folder>
"""
import math
import os
import re
import subprocess
import sys
import tempfile

from plot_files import command, kavrin_keeps, largest_distance, point_file

KAVRIN, PLOT, EXAMPLES = command(sys.argv[1]), command(sys.argv[2]), sys.argv[3]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def plot(*args):
    return subprocess.run([*PLOT, *args], capture_output=True, text=True)


def table(points, widths):
    run = plot("--widths", widths, "--table", points)
    check(run.returncode == 0 and run.stderr == "", f"--table {widths}: status {run.returncode}, {run.stderr!r}")
    lines = run.stdout.splitlines()
    check(lines[:1] and lines[0].split() == ["#", "width", "kept", "share", "largest", "distance"],
          f"--table {widths}: header {lines[:1]}")
    return [line.split() for line in lines[1:]]


def next_stored_up(text):
    """The stored value just above the one `text` stores as: 40 significant bits."""
    fraction, exponent = math.frexp(float(text))
    stored = round(fraction * 2**40) * 2.0 ** (exponent - 40)
    return "%.17g" % (stored + 2.0 ** (math.frexp(stored)[1] - 40))


for name, widths in [("track", "0.1..100x20"), ("contour", "-2,0.3,1,4,25"), ("fjords", "10,3,1e3")]:
    path = os.path.join(EXAMPLES, name + ".txt")
    original = point_file(path)
    rows = table(path, widths)
    listed = [row[0] for row in rows]
    check(listed == sorted(listed, key=float), f"{name}: widths not sorted: {listed}")
    for width, kept, share, distance in rows:
        want = kavrin_keeps(KAVRIN, path, width)
        check(int(kept) == len(want), f"{name} {width}: the table keeps {kept}, kavrin {len(want)}")
        check(share == "%.1f%%" % (100 * len(want) / len(original)), f"{name} {width}: share {share}")
        far = largest_distance(original, want)
        check(distance == "-" if far is None else abs(float(distance) - far) <= 5e-4 * far,
              f"{name} {width}: largest distance {distance}, computed {far}")

    counts = {row[0]: int(row[1]) for row in rows}
    for least in (5, 30, 400):
        run = plot("--widths", widths, "--keep", str(least), path)
        enough = [w for w in listed if counts[w] >= least]
        if not enough:
            check(run.returncode == 1 and run.stdout == "", f"{name} --keep {least}: {run.returncode} {run.stdout!r}")
            continue
        found = run.stdout.strip()
        check(run.returncode == 0 and run.stderr == "" and run.stdout.count("\n") == 1,
              f"{name} --keep {least}: status {run.returncode}, {run.stderr!r}")
        if ".." not in widths:
            check(found == enough[-1], f"{name} --keep {least}: {found}, not {enough[-1]}")
            continue
        check(len(kavrin_keeps(KAVRIN, path, found)) >= least, f"{name} --keep {least}: {found} keeps too few")
        if found != listed[-1]:
            up = next_stored_up(found)
            check(len(kavrin_keeps(KAVRIN, path, up)) < least, f"{name} --keep {least}: {up} above {found} keeps enough")

track = os.path.join(EXAMPLES, "track.txt")
rows = table(track, "1..2x4")
check([row[0] for row in rows] == ["1", "1.26", "1.59", "2"], f"a range of four: {[row[0] for row in rows]}")
check([row[0] for row in table(track, "2,1,2.0,-1")] == ["-1", "1", "2"], "a list is sorted, one of each")

# The options in any order, and -o, give the same bytes.
inOrder = plot("--widths", "1,2,5", "--table", track).stdout
for args in (["--table", "--widths", "1,2,5", track], [track, "--table", "--widths", "1,2,5"]):
    run = plot(*args)
    check(run.returncode == 0 and run.stdout == inOrder, f"{args}: status {run.returncode}, {run.stdout!r}")
with tempfile.TemporaryDirectory() as tmp:
    for form, shown in ((["--table"], inOrder), (["--keep", "40"], plot("--widths", "1,2,5", "--keep", "40", track).stdout)):
        out = os.path.join(tmp, "out.txt")
        run = plot(*form, "-o", out, "--widths", "1,2,5", track)
        check(run.returncode == 0 and run.stdout == "" and open(out).read() == shown, f"-o with {form}: {run.returncode}")

cases = [
    # name, arguments, status, standard error
    ("not a number", ["--widths", "1,abc", track], 1,
     "kavrin-plot: width 'abc' is not a number; kavrin would not reduce with it\n"),
    ("an empty width", ["--widths", "1,", track], 1, "kavrin-plot: width '' is not a number; kavrin would not reduce with it\n"),
    ("zero once stored", ["--widths", "1e-40", "--table", track], 1,
     "kavrin-plot: width '1e-40' is zero once stored; kavrin would not reduce with it\n"),
    ("zero", ["--widths", "0", track], 1, "kavrin-plot: width '0' is zero once stored; kavrin would not reduce with it\n"),
    ("beyond the stored range", ["--widths", "5,1.70142e38", track], 1,
     "kavrin-plot: width '1.70142e38' is beyond the stored range; kavrin would stop with run-time error 205\n"),
    ("a range from a negative width", ["--widths", "-1..10x5", track], 1,
     "kavrin-plot: range '-1..10x5': its ends must be 0 < A < B\n"),
    ("a range of one", ["--widths", "1..10x1", track], 1,
     "kavrin-plot: range '1..10x1': the count after x must be 2 to 1000\n"),
    ("a bad width before a missing file", ["--widths", "x", "missing.txt"], 1,
     "kavrin-plot: width 'x' is not a number; kavrin would not reduce with it\n"),
    ("a missing file", ["--widths", "1", "missing.txt"], 1, "kavrin-plot: cannot read missing.txt: "),
    ("keep nothing", ["--widths", "1", "--keep", "0", track], 1,
     "kavrin-plot: --keep '0': not a whole number of points from 1 to 1300\n"),
    ("keep more than there are", ["--widths", "1,2", "--keep", "601", track], 1,
     "kavrin-plot: no width of 1,2 keeps at least 601 points\n"),
    ("no point file", ["--widths", "1"], 2, "usage: kavrin-plot "),
    ("two point files", ["--widths", "1", track, track], 2, "usage: kavrin-plot "),
    ("--keep without its count", ["--widths", "1", "--keep", track], 2, "usage: kavrin-plot "),
]

with tempfile.TemporaryDirectory() as tmp:
    # Where kavrin stops during the pass, or on the two-point length, every
    # form refuses with kavrin's own error number and location.
    for name, file, text in [("a length beyond the stored range", "far.txt", "0 0 0\n-1e38 0 0\n0 1 0\n1e38 0 0\n"),
                             ("two points too far apart", "two.txt", "-1e38 0 0\n1e38 0 0\n")]:
        path = os.path.join(tmp, file)
        with open(path, "w") as f:
            f.write(text)
        run = subprocess.run([*KAVRIN, path, os.path.join(tmp, "out.txt"), "1"], capture_output=True, text=True,
                             start_new_session=True)
        stop = re.fullmatch(r"Runtime error (\d+) at ([0-9A-F]{4}:[0-9A-F]{4})\.\s*", run.stdout)
        check(stop is not None, f"{name}: kavrin does not stop: {run.returncode} {run.stdout!r}")
        if stop is None:
            continue
        refusal = (f"kavrin-plot: {path} with width '1': kavrin would stop with run-time error "
                   f"{int(stop.group(1))} at {stop.group(2)}\n")
        for form in (["--table"], [], ["--keep", "1"]):
            cases.append((f"{name}, {form}", ["--widths", "1", *form, path], 1, refusal))
    for name, args, status, stderr in cases:
        run = plot(*args)
        check(run.returncode == status, f"{name}: status {run.returncode}, not {status}")
        check(run.stderr.startswith(stderr), f"{name}: standard error {run.stderr!r}")
        check(run.stdout == "", f"{name}: standard output {run.stdout[:60]!r}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
