#!/usr/bin/env python3
"""kavrin-plot run as a user runs it.

On every shipped example with its reduced output: the picture is well-formed
SVG, it holds every point of both files (read here independently of the
program), in the order of the files, with one scale for both axes, north up,
inside the picture, a dot for every kept point, the start marked on the first
point, both names in the caption. Then the ways it refuses bad input, and
running out of memory: a message on standard error, its status, and nothing
on standard output. Usage: plot_command.py <kavrin-plot> <examples folder>
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from plot_files import command, point_file, reduced_file

PLOT, EXAMPLES = command(sys.argv[1]), sys.argv[2]
SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def pixels(attribute):
    return [tuple(float(v) for v in pair.split(",")) for pair in attribute.split()]


def check_picture(name, width):
    before = len(failures)
    original = point_file(os.path.join(EXAMPLES, name + ".txt"))
    reduced = reduced_file(os.path.join(EXAMPLES, f"{name}.w{width}.out"))
    run = subprocess.run([*PLOT, name + ".txt", f"{name}.w{width}.out"], capture_output=True, cwd=EXAMPLES)
    check(run.returncode == 0 and run.stderr == b"", f"{name}: status {run.returncode}, {run.stderr!r}")
    try:
        root = ET.fromstring(run.stdout)
    except ET.ParseError as e:
        failures.append(f"{name}: not well-formed: {e}")
        return
    check(root.tag == SVG + "svg", f"{name}: the root is {root.tag}")
    w, h = float(root.get("width")), float(root.get("height"))
    check(root.get("viewBox") == f"0 0 {root.get('width')} {root.get('height')}", f"{name}: viewBox")
    lines = {p.get("class"): pixels(p.get("points")) for p in root.iter(SVG + "polyline")}
    groups = {g.get("class"): g for g in root.iter(SVG + "g")}
    dots = [(float(c.get("cx")), float(c.get("cy"))) for c in groups["kept"].iter(SVG + "circle")]
    start = [(float(c.get("cx")), float(c.get("cy"))) for c in groups["start"].iter(SVG + "circle")]
    check(start == lines.get("original", [])[:1], f"{name}: the start is marked at {start}")
    caption = f"{name}.txt: {len(original)} points (thin); {name}.w{width}.out: {len(reduced)} points kept (bold)"
    check(caption in [t.text for t in root.iter(SVG + "text")], f"{name}: no caption {caption!r}")
    check(len(lines.get("original", [])) == len(original), f"{name}: {len(lines.get('original', []))} of {len(original)} points drawn")
    check(len(lines.get("reduced", [])) == len(reduced), f"{name}: {len(lines.get('reduced', []))} of {len(reduced)} kept points drawn")
    check(dots == lines.get("reduced"), f"{name}: the dots are not the reduced line's points")
    if len(failures) > before:
        return
    # One scale for both axes: fit it from the two farthest x, then every
    # point of both files must land where that scale puts it.
    data = original + reduced
    drawn = lines["original"] + lines["reduced"]
    left = min(range(len(data)), key=lambda i: data[i][0])
    right = max(range(len(data)), key=lambda i: data[i][0])
    top = max(range(len(data)), key=lambda i: data[i][1])
    scale = (drawn[right][0] - drawn[left][0]) / (data[right][0] - data[left][0])
    check(scale > 0, f"{name}: east is not to the right")
    for (x, y), (px, py) in zip(data, drawn):
        ex = drawn[left][0] + (x - data[left][0]) * scale
        ey = drawn[top][1] + (data[top][1] - y) * scale
        if abs(px - ex) > 0.02 or abs(py - ey) > 0.02 or not (0 <= px <= w and 0 <= py <= h):
            failures.append(f"{name}: ({x}, {y}) drawn at ({px}, {py}), expected ({ex:.2f}, {ey:.2f}) in {w} x {h}")
            return
    extent = max(max(p[0] for p in data) - min(p[0] for p in data), max(p[1] for p in data) - min(p[1] for p in data))
    check(abs(extent * scale - 960) < 0.05, f"{name}: the longer side is drawn {extent * scale:.2f} px long, not scaled to fit")


# Every example that comes with its reduced output, <name>.w<width>.out.
outputs = sorted(f for f in os.listdir(EXAMPLES) if re.fullmatch(r".+\.w.+\.out", f))
check(outputs != [], f"no reduced outputs in {EXAMPLES}")
for output in outputs:
    name, width = re.fullmatch(r"(.+)\.w(.+)\.out", output).groups()
    check_picture(name, width)

with tempfile.TemporaryDirectory() as tmp:
    def put(name, text):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(text.encode("ascii"))
        return path

    points = put("points.txt", "0 0 0\r\n1 1 0\r\n2 0 0\r\nEnde\r\n")
    reduced = put("reduced.out", "     0.000     0.000\r\n     2.000     0.000\r\nEnde\r\n")
    empty = put("empty.txt", "")
    many = put("many.txt", "".join(f"{i} {i} 0\n" for i in range(1301)))
    stranger = put("stranger.out", "     0.000     0.000\r\n     2.000     1.000\r\nEnde\r\n")
    backwards = put("backwards.out", "     0.000     0.000\r\n     2.000     0.000\r\n     1.000     1.000\r\n")
    missing = os.path.join(tmp, "missing.txt")
    cases = [
        # name, arguments, status, start of standard error
        ("no arguments", [], 2, "usage: kavrin-plot "),
        ("one argument", [points], 2, "usage: kavrin-plot "),
        ("three arguments", [points, reduced, "x.svg"], 2, "usage: kavrin-plot "),
        ("a missing point file", [missing, reduced], 1, f"kavrin-plot: cannot read {missing}: "),
        ("a missing reduced file", [points, missing], 1, f"kavrin-plot: cannot read {missing}: "),
        ("a folder as point file", [tmp, reduced], 1, f"kavrin-plot: cannot read {tmp}: "),
        ("the point file twice", [points, points], 1, f"kavrin-plot: {points}, line 1: not a point line"),
        ("more points than kavrin takes", [many, reduced], 1, f"kavrin-plot: {many}: more than 1300 points"),
        ("nothing to draw", [empty, empty], 1, f"kavrin-plot: no points in {empty} nor in {empty}"),
        ("a point not of the point file", [points, stranger], 1,
         f"kavrin-plot: {stranger}, line 2: not the next point of {points} (a point not in it, or out of order)\n"),
        ("points out of order", [points, backwards], 1, f"kavrin-plot: {backwards}, line 3: not the next point of {points}"),
        ("a reduction of no points", [empty, reduced], 1, f"kavrin-plot: {reduced}, line 1: not the next point of {empty}"),
    ]
    for name, args, status, stderr in cases:
        run = subprocess.run(PLOT + args, capture_output=True)
        check(run.returncode == status, f"{name}: status {run.returncode}, not {status}")
        check(run.stderr.decode().startswith(stderr), f"{name}: standard error {run.stderr!r}")
        check(run.stdout == b"", f"{name}: standard output {run.stdout[:60]!r}")

    # One point: kavrin's output is empty, and the point still shows.
    lone = put("lone.txt", "3 4 0\r\nEnde\r\n")
    run = subprocess.run([*PLOT, lone, empty], capture_output=True)
    check(run.returncode == 0, f"a lone point: status {run.returncode}, {run.stderr!r}")
    if run.returncode == 0:
        root = ET.fromstring(run.stdout)
        dots = [c for c in root.iter(SVG + "circle") if c.get("class") == "lone"]
        check(len(dots) == 1 and float(dots[0].get("r")) > 0, "a lone point is not drawn as a dot")

    # Memory running out is a refusal too, never an abort. AddressSanitizer's
    # shadow memory alone is far beyond any such limit, and so is the memory
    # of qemu's user-mode emulator itself.
    if os.environ.get("KAVRIN_EMULATOR"):
        print("skipped under the emulator: memory running out (a data-size limit bounds qemu's own memory)")
    elif os.environ.get("KAVRIN_SANITIZE") != "ON":
        huge = put("huge.out", "     0.000     0.000\r\n" * 1000000)
        limit = 8 << 20
        run = subprocess.run([*PLOT, points, huge], capture_output=True,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_DATA, (limit, limit)))
        check(run.returncode == 1 and run.stderr == b"kavrin-plot: out of memory\n" and run.stdout == b"",
              f"out of memory: status {run.returncode}, {run.stderr!r}")

    run = subprocess.run([*PLOT, "--help"], capture_output=True)
    check(run.returncode == 0 and run.stdout.startswith(b"usage: kavrin-plot ") and run.stderr == b"",
          f"--help: status {run.returncode}, {run.stdout[:40]!r}")
    with open("/dev/full", "wb") as full:
        run = subprocess.run([*PLOT, points, reduced], stdout=full, stderr=subprocess.PIPE)
    check(run.returncode == 1 and run.stderr.startswith(b"kavrin-plot: cannot write to standard output: "),
          f"a full disk: status {run.returncode}, {run.stderr!r}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
