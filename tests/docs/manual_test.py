#!/usr/bin/env python3
"""The manual pages say what the README and the program say.

Both pages render without a warning and carry the project's version; every row of the README's tables of
error numbers, locations and output cases is in kavrin.1 word for word; the
error numbers of kavrin.1, the README and the program are the same set; the
banner, the two messages and the error line are what the program really
shows; the largest width they give is where the program starts to refuse
one; both give the same commands to install and remove the program; the
example of kavrin.1 reduces as shown; and the README's table of examples
gives the right counts. For kavrin-plot: its options are the same in
its usage, its page and the README; the README's commands with their output
print that output, and the manual page's widths examples are those commands;
the refusals and the range's limits are what the program says. For
kavrin-check: its options are the same in its usage, its page and the
README, and both give the count of its golden set.
Usage: manual_test.py <groff or ""> <kavrin> <README.md> <docs folder> <fatal_error.h> <version> <kavrin-plot>
                      <kavrin-check>
Exits 77 (skipped) without groff.
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

GROFF, KAVRIN, README, DOCS, ERRORS_HEADER, VERSION, PLOT, CHECK = sys.argv[1:9]
# The commands that run the two programs: under the emulator a build for
# another machine names in KAVRIN_EMULATOR.
EMULATOR = os.environ.get("KAVRIN_EMULATOR", "").split()
KAVRIN, PLOT = EMULATOR + [os.path.abspath(KAVRIN)], EMULATOR + [os.path.abspath(PLOT)]
if not GROFF:
    print("groff is missing (scripts/setup installs groff-base)")
    sys.exit(77)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def flat(text):
    """The words of a text on one line; a compound broken at its hyphen is whole again."""
    return " ".join(re.sub(r"(\w)-\n\s+(\w)", r"\1-\2", text).split())


def render(page):
    run = subprocess.run([GROFF, "-man", "-Tascii", "-P-cbou", page], capture_output=True, text=True)
    return run.stdout


for name in ("kavrin.1", "kavrin-plot.1", "kavrin-check.1"):
    run = subprocess.run([GROFF, "-man", "-Tutf8", "-ww", "-z", os.path.join(DOCS, name)],
                         capture_output=True, text=True)
    check(run.returncode == 0 and run.stderr == "", f"{name} renders with: {run.stderr.strip()}")
    title = re.search(r"^\.TH .*$", open(os.path.join(DOCS, name), encoding="utf-8").read(), re.M)
    check(title is not None and f'"kavrin {VERSION}"' in title.group(0), f"{name} is not of version {VERSION}")

source = open(os.path.join(DOCS, "kavrin.1"), encoding="utf-8").read()
text = render(os.path.join(DOCS, "kavrin.1"))
manual = flat(text)
readme = open(README, encoding="utf-8").read()


def table(header):
    """The rows of the README table whose header line is `header`, backticks removed."""
    lines = readme.splitlines()
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip().replace("`", "") for cell in line.strip("|").split("|")])
    return rows


errors = table("| Number | Cause | Host errors |")
for number, cause, host in errors:
    check(f"{number} {cause}: {host}." in manual, f"error {number} is not in kavrin.1 as in the README")
for where, operation in table("| Location | Operation |"):
    check(f"{where} {operation}." in manual, f"location {where} is not in kavrin.1 as in the README")
for points, output in table("| Points read | Output |"):
    check(f"{points} points read {output}." in manual, f"output for {points} points is not in kavrin.1 as in the README")

section = source[source.index(".SH DIAGNOSTICS"):source.index(".SH", source.index(".SH DIAGNOSTICS") + 1)]
manualNumbers = set(re.findall(r"^\.TP\n\.B (\d+)$", section, re.M))
header = open(ERRORS_HEADER, encoding="utf-8").read()
block = header[header.index("namespace error {"):]
programNumbers = set(re.findall(r"inline constexpr int \w+ = (\d+);", block[:block.index("}")]))
readmeNumbers = {row[0] for row in errors}
check(manualNumbers == readmeNumbers == programNumbers,
      f"error numbers differ: kavrin.1 {sorted(manualNumbers, key=int)}, README {sorted(readmeNumbers, key=int)}, "
      f"program {sorted(programNumbers, key=int)}")


def screen_of(args, cwd):
    """What kavrin shows on its terminal, line ends as LF."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(KAVRIN[0], KAVRIN + args)
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closes with the program
            break
        if not chunk:
            break
        shown += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return shown.decode("ascii").replace("\r", "")


with tempfile.TemporaryDirectory() as tmp:
    banner, syntax = screen_of([], tmp).split("\n")[:2]
    noWidth = screen_of(["a.txt", "b.txt", "0"], tmp).split("\n")[1]
    check(re.search(r"^ +" + re.escape(banner) + "$", text, re.M) is not None, f"the banner {banner!r} is not in kavrin.1")
    check("\n" + banner + "\n" in readme, "the banner is not in the README")
    for message in (syntax, noWidth):
        check(f'"{message}"' in text, f"the message {message!r} is not in kavrin.1 as shown")
        check(f"`{message}`" in readme, f"the message {message!r} is not in the README as shown")

    run = subprocess.run([*KAVRIN, "missing.txt", "out.txt", "1"], cwd=tmp, capture_output=True,
                         start_new_session=True)
    line = run.stdout.decode("ascii")
    check(run.returncode == 2 and line.endswith("\r\n"), f"a missing point file: status {run.returncode}, {line!r}")
    check(re.search(r"^ +" + re.escape(line.strip()) + "$", text, re.M) is not None, f"{line.strip()!r} is not in kavrin.1")
    check("\n" + line.strip() + "\n" in readme, f"{line.strip()!r} is not in the README")

    def example(label):
        """The lines of the example block after the comment `.\\" example: label`."""
        start = source.index(f'.\\" example: {label}\n')
        body = source[source.index(".EX\n", start) + 4:source.index(".EE\n", start)]
        return [l.replace("\\-", "-").replace("\\e", "\\") for l in body.splitlines()]

    points, command, output = example("point file"), example("command"), example("output")
    program, pointName, outputName, width = command[0].split()
    check(program == "kavrin", f"the example runs {program}")
    with open(os.path.join(tmp, pointName), "w") as f:
        f.write("\n".join(points) + "\n")
    run = subprocess.run([*KAVRIN, pointName, outputName, width], cwd=tmp, capture_output=True,
                         start_new_session=True)
    check(run.returncode == 0 and run.stdout == b"", f"the example: status {run.returncode}, {run.stdout!r}")
    got = open(os.path.join(tmp, outputName), "rb").read().decode("ascii")
    check(got == "".join(l + "\r\n" for l in output), f"the example reduces to {got!r}")

# The largest width: the same sentence in both, and the program refuses the
# limit they give and runs with the widths they say still run and with one
# just below the limit. The limit is where a store rounds up to 2^127.
limit = re.search(r"A width that rounds to 2\^127 or more when stored, a magnitude of about (\S+e38) or more "
                  r"\(`(\S+)` and `(\S+)` still run\), is run-time error 205\.", flat(readme))
check(limit is not None, "the README does not give the largest width")
if limit:
    largest, runs = limit.group(1), limit.groups()[1:]
    check(f"a magnitude of about {largest} or more ({runs[0]} and {runs[1]} still run), is run-time error 205."
          in manual, "kavrin.1 does not give the largest width as the README does")
    check(abs(Fraction(largest) / (2**127 - 2**86) - 1) < Fraction(1, 10**14),
          f"{largest} is not where a store rounds up to 2^127")
    below = f"{float(largest) * (1 - 1e-15):.17e}"
    with tempfile.TemporaryDirectory() as tmp:
        for width, status in [(largest, 205), (below, 2), (runs[0], 2), (runs[1], 2)]:
            run = subprocess.run([*KAVRIN, "missing.txt", "out.txt", width], cwd=tmp, capture_output=True,
                                 start_new_session=True)
            # Status 2: the width was stored, and the point file was looked for.
            check(run.returncode == status, f"a width of {width}: status {run.returncode}, expected {status}")
check("2^127 is about 1.70141183460e38" in readme and "2^127 is about 1.70141183460e38" in manual
      and f"{2**127:.11e}" == "1.70141183460e+38", "2^127 is not given as about 1.70141183460e38 in both")

# Installing and removing: the README's commands are the manual page's, and
# the package file it names is that of this version.
for command in ("cmake --preset release && cmake --build --preset release", "(cd build/release && cpack -G DEB)",
                "apt-get install ./build/release/kavrin_*.deb", "apt-get remove kavrin",
                "cp build/release/install_manifest.txt ~/kavrin-installed.txt",
                "xargs -d '\\n' rm -f < ~/kavrin-installed.txt",
                "(cd /usr/local/share && rmdir kavrin/check kavrin doc/kavrin/examples doc/kavrin/docs doc/kavrin)"):
    check(command in readme, f"the README lacks {command!r}")
    check(command in manual, f"kavrin.1 lacks {command!r}")
check(f"build/release/kavrin_{VERSION}_amd64.deb" in readme, f"the README does not name the package of {VERSION}")
check("man-db" in readme and "man-db" in manual, "the README or kavrin.1 does not say that man needs man-db")

# The README's table of examples: each file with its output for that width,
# and the counts it gives.
examples = os.path.join(os.path.dirname(README), "examples")
for name, _, count, width, kept in table("| Point file | What it is | Points | Width | Kept |"):
    numbers = []
    for token in open(os.path.join(examples, name), "rb").read().split():
        if not re.match(rb"^[-+]?[.0-9]", token):
            break  # the terminator word
        numbers.append(token)
    check(len(numbers) // 3 == int(count), f"{name} holds {len(numbers) // 3} points, the README says {count}")
    reduced = os.path.join(examples, name.replace(".txt", f".w{width}.out"))
    lines = open(reduced, "rb").read().split(b"\r\n") if os.path.exists(reduced) else []
    points = [l for l in lines if l and l != b"Ende"]
    check(len(points) == int(kept), f"{reduced} keeps {len(points)} points, the README says {kept}")

# kavrin-plot: its usage, its page and the README's sections on it.
plotSource = open(os.path.join(DOCS, "kavrin-plot.1"), encoding="utf-8").read()
plotText = render(os.path.join(DOCS, "kavrin-plot.1"))
synopsis = plotText[plotText.index("SYNOPSIS"):plotText.index("DESCRIPTION")]
usage = subprocess.run([*PLOT, "--help"], capture_output=True, text=True).stdout
sections = readme[readme.index("## Seeing a width"):readme.index("## Usage")]
options = set(re.findall(r"--\w+", usage)) - {"--help", "--version"}
check(options == {"--widths", "--table", "--keep"} and "[-o FILE]" in usage, f"kavrin-plot's usage gives {sorted(options)}")
check(set(re.findall(r"--\w+", synopsis)) == options | {"--help", "--version"} and "[-o file]" in synopsis,
      "kavrin-plot.1's synopsis and the usage differ")
check(set(re.findall(r"--\w+", sections)) == options, "the README's kavrin-plot sections and the usage differ")
root = os.path.dirname(os.path.abspath(README))
shown = re.findall(r"```\n\$ (kavrin-plot [^\n]*)\n(.*?)```", sections, re.S)
check(len(shown) == 2, f"{len(shown)} commands with their output in the README's Choosing a width")
for command, output in shown:
    run = subprocess.run(PLOT + command.split()[1:], cwd=root, capture_output=True, text=True)
    check(run.returncode == 0 and run.stdout == output, f"README: {command} prints {run.stdout!r}")
widthExamples = [l.replace("\\-", "-") for l in plotSource.splitlines() if l.startswith("kavrin\\-plot \\-\\-widths")]
readmeCommands = [c.replace("examples/", "") for c in re.findall(r"^\$? ?(kavrin-plot --widths [^\n]*)", sections, re.M)]
check(widthExamples == readmeCommands, f"kavrin-plot.1's examples {widthExamples}, the README's {readmeCommands}")
refused = subprocess.run([*PLOT, "--widths", "1e-40", "x.txt"], capture_output=True, text=True).stderr.strip()
check(f"`{refused}`" in flat(sections).replace("` `", " "), f"the README does not quote {refused!r}")
with tempfile.TemporaryDirectory() as tmp:
    with open(os.path.join(tmp, "far.txt"), "w") as f:
        f.write("0 0 0\n-1e38 0 0\n0 1 0\n1e38 0 0\n")
    stopped = subprocess.run([*PLOT, "--widths", "1", "--table", "far.txt"], cwd=tmp, capture_output=True,
                             text=True).stderr.strip()
check(f"`{stopped}`" in flat(sections), f"the README does not quote {stopped!r}")
check(stopped in flat(plotText), f"kavrin-plot.1 does not quote {stopped!r}")
tooMany = subprocess.run([*PLOT, "--widths", "1..2x1001", "x.txt"], capture_output=True, text=True).stderr
check(tooMany.endswith("the count after x must be 2 to 1000\n"), f"a range of 1001: {tooMany!r}")
check("N widths (2 to 1000)" in flat(sections) and "widths (2 to 1000)" in flat(plotText),
      "the README or kavrin-plot.1 gives another count for a range")

# kavrin-check: its usage, its page and the README's section on it, and the
# size of the golden set where they show a run that found all identical.
checkText = render(os.path.join(DOCS, "kavrin-check.1"))
checkSynopsis = checkText[checkText.index("SYNOPSIS"):checkText.index("DESCRIPTION")]
checkUsage = subprocess.run(["sh", CHECK, "--help"], capture_output=True, text=True).stdout
checkSection = readme[readme.index("## Exact on every host"):readme.index("## Development")]
checkOptions = set(re.findall(r"--\w+", checkUsage))
check(checkOptions == {"--kavrin", "--golden"}, f"kavrin-check's usage gives {sorted(checkOptions)}")
check(set(re.findall(r"--\w+", checkSynopsis)) == checkOptions | {"--help"}, "kavrin-check.1's synopsis and the usage differ")
check(set(re.findall(r"--\w+", checkSection)) == checkOptions, "the README's kavrin-check section and the usage differ")
index = open(os.path.join(os.path.dirname(CHECK), "golden", "index.txt"), encoding="ascii").read()
goldenCases = len([l for l in index.splitlines() if l.strip() and not l.startswith("#")])
for where, shown in (("kavrin-check.1", checkText), ("the README", checkSection)):
    counts = set(re.findall(r"(\d+) of (\d+) identical on this host", shown))
    check(counts == {(str(goldenCases), str(goldenCases))}, f"{where} shows {counts}, the golden set has {goldenCases}")
    check(f"K of {goldenCases} identical on this host" in shown or "k of n identical on this host" in flat(shown),
          f"{where} does not give the line of a check that found a difference")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
