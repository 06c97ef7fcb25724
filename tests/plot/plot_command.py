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
import pty
import resource
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import time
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
    header = put("header.txt", "X Y Z\r\n0 0 0\r\n1 1 0\r\n")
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
        ("nothing to draw", [empty, empty], 1, f"kavrin-plot: no points in {empty}: the file is empty\n"),
        ("a point not of the point file", [points, stranger], 1,
         f"kavrin-plot: {stranger}, line 2: not the next point of {points} (a point not in it, or out of order)\n"),
        ("points out of order", [points, backwards], 1, f"kavrin-plot: {backwards}, line 3: not the next point of {points}"),
        ("a reduction of no points", [empty, reduced], 1, f"kavrin-plot: no points in {empty}: the file is empty\n"),
        ("a header line", [header, reduced], 1,
         f"kavrin-plot: no points in {header}: reading stopped at line 1, word 1: 'X' is not a number (a header line? "
         "the point file has none)\n"),
        ("an unknown option", ["--svg", points, reduced], 2, "usage: kavrin-plot "),
        ("-o without its name", [points, reduced, "-o"], 2, "usage: kavrin-plot "),
        ("-o into a missing folder", ["-o", os.path.join(missing, "a.svg"), points, reduced], 1,
         f"kavrin-plot: cannot write {os.path.join(missing, 'a.svg')}: path not found\n"),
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
    check(run.returncode == 0 and run.stdout.startswith(b"usage: kavrin-plot ") and run.stderr == b""
          and b"man kavrin-plot" in run.stdout, f"--help: status {run.returncode}, {run.stdout[:40]!r}")
    run = subprocess.run([*PLOT, "--version"], capture_output=True)
    check(run.returncode == 0 and re.fullmatch(rb"kavrin-plot \d+\.\d+\.\d+\n", run.stdout) is not None
          and run.stderr == b"", f"--version: status {run.returncode}, {run.stdout!r}")
    run = subprocess.run([*PLOT, "--svg", points, reduced], capture_output=True)
    check(run.stderr.endswith(b"\nkavrin-plot: unknown option --svg\n"), f"an unknown option: {run.stderr[-60:]!r}")

    # -o: the same bytes as on standard output, written whole or not at all,
    # options in any order.
    shown = subprocess.run([*PLOT, points, reduced], capture_output=True).stdout
    svg = os.path.join(tmp, "picture.svg")
    run = subprocess.run([*PLOT, points, "-o", svg, reduced], capture_output=True)
    check(run.returncode == 0 and run.stdout == b"" and run.stderr == b"", f"-o: status {run.returncode}, {run.stderr!r}")
    check(os.path.exists(svg) and open(svg, "rb").read() == shown, "-o: the file is not the picture")
    run = subprocess.run([*PLOT, "-o", svg, points, stranger], capture_output=True)
    check(run.returncode == 1 and open(svg, "rb").read() == shown, f"-o on bad input: status {run.returncode}, "
          "the file changed")
    check(sorted(os.listdir(tmp)).count("picture.svg") == 1 and not [f for f in os.listdir(tmp) if f.startswith(".")],
          f"-o left {sorted(os.listdir(tmp))}")

    # Where the folder takes no unnamed file (NFS, SMB, FUSE: refused here
    # by strace), the temporary output has a name from the start; Ctrl-C or
    # another ending signal while the picture is written takes it away, and
    # the old picture stays.
    if os.environ.get("KAVRIN_EMULATOR"):
        print("skipped under the emulator: signals while -o writes (the host's own calls are traced natively)")
    elif shutil.which("strace") is None:
        print("skipped: signals while -o writes need strace")
    else:
        tracing = ["strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"]  # no leak check under ptrace
        log = os.path.join(tmp, "openat.log")
        subprocess.run([*tracing, "-o", log, "-e", "trace=openat", *PLOT, "-o", svg, points, reduced],
                       capture_output=True)
        opens = [line for line in open(log) if line.startswith("openat(")]
        os.remove(log)
        unnamed = next((i + 1 for i, line in enumerate(opens) if "O_TMPFILE" in line), 0)
        check(unnamed > 0, f"-o opens no unnamed file: {opens[-3:]}")
        for signal_name in ("SIGINT", "SIGTERM") if unnamed > 0 else ():
            number = getattr(signal, signal_name)
            with open(svg, "wb") as f:
                f.write(b"the old picture")
            # Every write waits 2 s, long enough to come between the name and the result.
            tracer = subprocess.Popen([*tracing, "-o", "/dev/null", "-e", f"inject=openat:error=EOPNOTSUPP:when={unnamed}",
                                       "-e", "inject=write:delay_enter=2000000", *PLOT, "-o", svg, points, reduced],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            named, children = [], []
            for _ in range(400):
                if tracer.poll() is not None:
                    break
                named = [f for f in os.listdir(tmp) if f.startswith(".kavrin-")]
                children = open(f"/proc/{tracer.pid}/task/{tracer.pid}/children").read().split()
                if named and children:
                    break
                time.sleep(0.01)
            check(bool(named), f"{signal_name} while -o writes: no named temporary file to take away")
            if named and children:
                os.kill(int(children[0]), number)
            _, said = tracer.communicate()
            left = sorted(f for f in os.listdir(tmp) if f.startswith("."))
            kept = open(svg, "rb").read()
            check(tracer.returncode == -number and not left and kept == b"the old picture",
                  f"{signal_name} while -o writes: status {tracer.returncode}, {said!r}, left {left}, the file {kept[:20]!r}")

    # Into a pipe whose reader has gone, as `| head` leaves it: ended by
    # SIGPIPE and quiet, as a filter is (wine turns it into a write error).
    if not os.environ.get("KAVRIN_EMULATOR"):
        reader, writer = os.pipe()
        os.close(reader)
        run = subprocess.run([*PLOT, "--widths", "1", points], stdout=writer, stderr=subprocess.PIPE)
        os.close(writer)
        check(run.returncode == -signal.SIGPIPE and run.stderr == b"",
              f"a page into a pipe without a reader: status {run.returncode}, {run.stderr!r}")

    # As someone who may not write to the folder: a new name is refused and
    # nothing is made; a file they may write is rewritten in its place.
    if "wine" in os.environ.get("KAVRIN_EMULATOR", ""):
        # wine runs a program only as the owner of its prefix.
        print("skipped under wine: -o as another user")
    elif os.geteuid() == 0:
        locked = os.path.join(tmp, "locked")
        os.mkdir(locked)
        os.chmod(tmp, 0o755)
        mine = os.path.join(locked, "mine.svg")
        with open(mine, "w") as f:
            f.write("old")
        os.chmod(mine, 0o666)
        # A copy of the program where nobody reaches it: the build may lie in
        # a folder only root may enter (root's home on a new machine).
        program = os.path.join(tmp, "kavrin-plot")
        shutil.copy(PLOT[-1], program)
        for name, target, status, stderr, content in [
                ("a new name", os.path.join(locked, "new.svg"), 1,
                 f"kavrin-plot: cannot write {os.path.join(locked, 'new.svg')}: access denied\n".encode(), None),
                ("a file they may write", mine, 0, b"", shown)]:
            run = subprocess.run([*PLOT[:-1], program, "-o", target, points, reduced], capture_output=True,
                                 preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
            got = open(target, "rb").read() if os.path.exists(target) else None
            check(run.returncode == status and run.stderr == stderr and got == content
                  and sorted(os.listdir(locked)) == ["mine.svg"],
                  f"-o, as nobody, into a folder of root, {name}: status {run.returncode}, {run.stderr!r}, "
                  f"{sorted(os.listdir(locked))}")

    # A picture or a page about to go to a terminal is refused; a table is
    # text and goes to it.
    def on_terminal(args):
        leader, follower = pty.openpty()
        try:
            run = subprocess.run([*PLOT, *args], stdout=follower, stderr=subprocess.PIPE)
        finally:
            os.close(follower)
        shown = b""
        while select.select([leader], [], [], 0)[0]:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        return run, shown

    for name, args, hint in [("a picture", [points, reduced], b"(> picture.svg) or give -o picture.svg\n"),
                             ("a page", ["--widths", "1", points], b"(> page.html) or give -o page.html\n")]:
        run, shown = on_terminal(args)
        check(run.returncode == 2 and shown == b"" and run.stderr.startswith(b"kavrin-plot: not writing ")
              and run.stderr.endswith(hint) and run.stderr.count(b"\n") == 1,
              f"{name} on a terminal: status {run.returncode}, {run.stderr!r}, {len(shown)} bytes shown")
    run, shown = on_terminal(["--widths", "1", points, "--table"])
    # wine draws a console on the terminal with escapes of its own between the text.
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown)
    check(run.returncode == 0 and shown.startswith(b"# width"), f"a table on a terminal: status {run.returncode}")
    run, _ = on_terminal(["-o", os.path.join(tmp, "page.html"), "--widths", "1", points])
    check(run.returncode == 0 and os.path.getsize(os.path.join(tmp, "page.html")) > 0, "a page with -o on a terminal")

    # x y lines are read, but not as meant: a warning, and the picture still.
    xy = put("xy.txt", "0 0\n1 1\n2 0\n3 1\n")
    run = subprocess.run([*PLOT, xy, empty], capture_output=True)
    check(run.returncode == 0 and run.stdout.startswith(b"<?xml") and run.stderr ==
          f"kavrin-plot: warning: every line of {xy} holds two numbers, but kavrin reads three a record (x, y and "
          "one it drops), so its points run across the lines\n".encode(), f"x y lines: {run.returncode} {run.stderr!r}")
    with open("/dev/full", "wb") as full:
        run = subprocess.run([*PLOT, points, reduced], stdout=full, stderr=subprocess.PIPE)
    check(run.returncode == 1 and run.stderr.startswith(b"kavrin-plot: cannot write to standard output: "),
          f"a full disk: status {run.returncode}, {run.stderr!r}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
