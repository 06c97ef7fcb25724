"""kavrin.exe's console under wine against kavrin's terminal on Linux.

Both run in a pseudo-terminal of 80 x 25, and what each shows is drawn by
the terminal model pyte: wine draws the console with escapes of its own, so
the bytes differ, but the screen a person sees must be the same, cell for
cell, with the cursor in the same place. A break comes at a moment of its
own in each run, so there the two screens are held to the same form.

Usage: screen_test.py WINE KAVRIN_EXE LINUX_KAVRIN FIXTURES EXAMPLES
"""
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import fcntl

import pyte

WINE, KAVRIN_EXE, LINUX_KAVRIN, FIXTURES, EXAMPLES = sys.argv[1:6]
COLUMNS, ROWS = 80, 25
failures = []


def shown(command, cwd, break_after_dots=None):
    """The screen (lines, cursor) after the run of `command`, and its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    seen = b""
    broken = False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal closes with the program
                break
            if not chunk:
                break
            seen += chunk  # drawn once the run is over: a slow reader would hold up its end
        if break_after_dots and not broken and seen.count(b".") >= break_after_dots:
            os.kill(pid, signal.SIGINT)
            broken = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(seen)
    lines = [line.rstrip() for line in screen.display]
    return lines, (screen.cursor.x, screen.cursor.y), os.waitstatus_to_exitcode(status)


def both(args, files=(), break_after_dots=None):
    results = []
    for command in ([LINUX_KAVRIN], [WINE, KAVRIN_EXE]):
        with tempfile.TemporaryDirectory() as tmp:
            for f in files:
                shutil.copy(f, tmp)
            results.append(shown(command + args, tmp, break_after_dots))
    return results


def same(name, args, files=()):
    linux, windows = both(args, files)
    if linux != windows:
        failures.append(f"{name}: the screens differ\nLinux   {linux}\nWindows {windows}")


same("the banner and the syntax message", [])
same("the banner and the message of no width", ["a.txt", "b.txt", "0"])
same("an error: the banner alone", ["missing.txt", "out.txt", "1"])
same("the marks, a star and the counter at the top-left cell",
     ["stretch_star_counter_crlf.txt", "out.txt", "1"], [os.path.join(FIXTURES, "stretch_star_counter_crlf.txt")])
same("a long run's marks wrapping and scrolling, its counters at the top-left",
     ["track.txt", "out.txt", "5"], [os.path.join(EXAMPLES, "track.txt")])


# A break: the banner (unless the dots have scrolled it away), then dots only
# (no counter comes on a straight line), then ^C and the cursor at the start
# of the next line; status 255.
with tempfile.TemporaryDirectory() as tmp:
    line = os.path.join(tmp, "line.txt")
    with open(line, "w", encoding="ascii") as f:
        f.write("".join(f"{i} {2 * i} 0\n" for i in range(1, 1301)) + "Ende\n")
    for host, (lines, cursor, status) in zip(("Linux", "Windows"), both(["line.txt", "out.txt", "1"], [line], 1)):
        text = [l for l in lines if l]
        marks = "".join(text[1:] if "KAVRIN" in text[0] else text)
        form = (status == 255 and marks.endswith(".^C") and set(marks[:-2]) == {"."}
                and cursor == (0, lines.index(text[-1]) + 1))
        if not form:
            failures.append(f"a break on {host}: status {status}, cursor {cursor}, screen {lines}")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
