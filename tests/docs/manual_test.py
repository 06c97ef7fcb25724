#!/usr/bin/env python3
"""The manual pages and the README say what the program does.

The pages render without a warning and carry the project's version; the
error numbers and locations of kavrin.1 are the program's; the banner, the
two messages and the error line are what the program really shows, the
README quoting the messages and the error line; a wrong width is status 0,
creates no file and, without a terminal, puts its message on standard
error, and a 1301st point is error 201, as the README says; --help and
--version give the usage and the project's version, as kavrin.1 says;
the largest width kavrin.1 gives is where the program starts to refuse one;
the README and kavrin.1 give the same commands to install and remove the
program; the examples of kavrin.1 and of the README reduce as shown; and the
README's table of examples gives the right counts. For kavrin-plot: its
options are the same in its usage and its page, and the README names no
other; the README's command with its output prints that output, and its
widths commands are among the manual page's examples; the refusals and the
range's limits are what the program says. For kavrin-check: its options are
the same in its usage and its page, the README names no other, both give the
count of its golden set, and its version is the project's.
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


def readme_section(name):
    """The README's section under `## name`, up to the next."""
    start = readme.index(f"## {name}\n")
    return readme[start:readme.index("\n## ", start)]


def section_of(page, name):
    """The source of a manual page's section, from its .SH line to the next."""
    start = page.index(f".SH {name}\n")
    return page[start:page.index(".SH", start + 1)]


# The error numbers and the locations of kavrin.1 are the program's: every
# location an error line can name, which is every one of the program's but
# the store's default, which each caller replaces by its own.
diagnostics = section_of(source, "DIAGNOSTICS")
manualNumbers = set(re.findall(r"^\.TP\n\.B (\d+)$", diagnostics, re.M))
header = open(ERRORS_HEADER, encoding="utf-8").read()


def block_of(namespace):
    block = header[header.index(f"namespace {namespace} {{"):]
    return block[:block.index("}  // namespace")]


programNumbers = set(re.findall(r"inline constexpr int \w+ = (\d+);", block_of("error")))
check(manualNumbers == programNumbers,
      f"error numbers differ: kavrin.1 {sorted(manualNumbers, key=int)}, program {sorted(programNumbers, key=int)}")
programLocations = {f"{int(s, 16):04X}:{int(o, 16):04X}"
                    for name, s, o in re.findall(r"inline constexpr Location (\w+)\{0x(\w+), 0x(\w+)\};", block_of("where"))
                    if name != "Store"}
manualLocations = set()
for first, last in re.findall(r"^\.B (\d{4}:\d{4})(?: to (\d{4}:\d{4}))?$", diagnostics, re.M):
    segment, offset = first.split(":")
    end = int((last or first).split(":")[1], 16)
    manualLocations |= {f"{segment}:{o:04X}" for o in range(int(offset, 16), end + 1, 0x10)}
check(len(programLocations) > 10 and manualLocations == programLocations,
      f"locations differ: kavrin.1 {sorted(manualLocations)}, program {sorted(programLocations)}")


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
    for message in (syntax, noWidth):
        check(f'"{message}"' in text, f"the message {message!r} is not in kavrin.1 as shown")
        check(f"`{message}`" in readme, f"the message {message!r} is not in the README as shown")

    run = subprocess.run([*KAVRIN, "missing.txt", "out.txt", "1"], cwd=tmp, capture_output=True,
                         start_new_session=True)
    line = run.stdout.decode("ascii")
    check(run.returncode == 2 and line.endswith("\r\n"), f"a missing point file: status {run.returncode}, {line!r}")
    check(re.search(r"^ +" + re.escape(line.strip()) + "$", text, re.M) is not None, f"{line.strip()!r} is not in kavrin.1")
    check(line.strip() in flat(readme), f"{line.strip()!r} is not in the README")

    # What the README's rules say of a wrong width and of a 1301st point.
    # Without a terminal, as here, the message goes to standard error.
    run = subprocess.run([*KAVRIN, "a.txt", "b.txt", "1,5"], cwd=tmp, capture_output=True, start_new_session=True)
    check(run.returncode == 0 and not os.path.exists(os.path.join(tmp, "b.txt"))
          and run.stderr == (noWidth + "\r\n").encode(),
          f"a width of 1,5: status {run.returncode}, standard error {run.stderr!r}, "
          f"b.txt {'made' if os.path.exists(os.path.join(tmp, 'b.txt')) else 'not made'}")
    check("**A wrong command line is status 0**" in readme, "the README does not say that a wrong command line is status 0")
    with open(os.path.join(tmp, "many.txt"), "w") as f:
        f.write("".join(f"{i} {i % 7} 0\n" for i in range(1301)))
    run = subprocess.run([*KAVRIN, "many.txt", "many.out", "1"], cwd=tmp, capture_output=True, start_new_session=True)
    check(run.returncode == 201 and not os.path.exists(os.path.join(tmp, "many.out")),
          f"1301 points: status {run.returncode}")
    check("**At most 1300 points**: a 1301st is run-time error 201" in readme,
          "the README does not give 1300 points as the limit and 201 as its error")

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

    # The README's run: its point file, the command and the output it shows.
    use = readme_section("Use")
    blocks = re.findall(r"^```\n(.*?)^```$", use, re.S | re.M)
    check(len(blocks) == 2 and "`kavrin in.txt out.txt 1`" in use, "the README's Use is not a point file, a command and an output")
    if len(blocks) == 2:
        with open(os.path.join(tmp, "in.txt"), "w") as f:
            f.write(blocks[0])
        run = subprocess.run([*KAVRIN, "in.txt", "out.txt", "1"], cwd=tmp, capture_output=True, start_new_session=True)
        got = open(os.path.join(tmp, "out.txt"), "rb").read().decode("ascii")
        check(run.returncode == 0 and got == blocks[1].replace("\n", "\r\n"),
              f"the README's example: status {run.returncode}, {got!r}")

# kavrin's options: in its synopsis; the usage points to the page; the
# version is the project's, as the page gives it.
kavrinSynopsis = text[text.index("SYNOPSIS"):text.index("DESCRIPTION")]
check(set(re.findall(r"--\w+", kavrinSynopsis)) == {"--help", "--version"}, "kavrin.1's synopsis lacks --help or --version")
kavrinUsage = subprocess.run([*KAVRIN, "--help"], capture_output=True, text=True, start_new_session=True).stdout
check(kavrinUsage.startswith("usage: kavrin <point file> <output file> <channel width>\n") and "man kavrin" in kavrinUsage,
      f"kavrin --help says {kavrinUsage!r}")
kavrinVersion = subprocess.run([*KAVRIN, "--version"], capture_output=True, text=True, start_new_session=True).stdout
check(kavrinVersion == f"kavrin {VERSION}\n" and f"as kavrin {VERSION}, status 0." in manual,
      f"kavrin --version says {kavrinVersion!r}, the project is {VERSION}")

# The largest width: the program refuses the limit kavrin.1 gives and runs
# with the widths it says still run and with one just below the limit. The
# limit is where a store rounds up to 2^127.
limit = re.search(r"A width that rounds to 2\^127 or more when stored, a magnitude of about (\S+e38) or more "
                  r"\((\S+) and (\S+) still run\), is run-time error 205\.", manual)
check(limit is not None, "kavrin.1 does not give the largest width")
if limit:
    largest, runs = limit.group(1), limit.groups()[1:]
    check(abs(Fraction(largest) / (2**127 - 2**86) - 1) < Fraction(1, 10**14),
          f"{largest} is not where a store rounds up to 2^127")
    below = f"{float(largest) * (1 - 1e-15):.17e}"
    with tempfile.TemporaryDirectory() as tmp:
        for width, status in [(largest, 205), (below, 2), (runs[0], 2), (runs[1], 2)]:
            run = subprocess.run([*KAVRIN, "missing.txt", "out.txt", width], cwd=tmp, capture_output=True,
                                 start_new_session=True)
            # Status 2: the width was stored, and the point file was looked for.
            check(run.returncode == status, f"a width of {width}: status {run.returncode}, expected {status}")
check("2^127 is about 1.70141183460e38" in manual and f"{2**127:.11e}" == "1.70141183460e+38",
      "kavrin.1 does not give 2^127 as about 1.70141183460e38")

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




# kavrin-plot: its usage, its page and the README's section on it.
plotSource = open(os.path.join(DOCS, "kavrin-plot.1"), encoding="utf-8").read()
plotText = render(os.path.join(DOCS, "kavrin-plot.1"))
synopsis = plotText[plotText.index("SYNOPSIS"):plotText.index("DESCRIPTION")]
usage = subprocess.run([*PLOT, "--help"], capture_output=True, text=True).stdout
section = readme_section("Choosing a width")
options = set(re.findall(r"--\w+", usage)) - {"--help", "--version"}
check(options == {"--widths", "--table", "--keep"} and "[-o FILE]" in usage, f"kavrin-plot's usage gives {sorted(options)}")
check(set(re.findall(r"--\w+", synopsis)) == options | {"--help", "--version"} and "[-o file]" in synopsis,
      "kavrin-plot.1's synopsis and the usage differ")
check(set(re.findall(r"--\w+", section)) <= options, "the README's Choosing a width names an option the usage lacks")
root = os.path.dirname(os.path.abspath(README))
shown = re.findall(r"```\n\$ (kavrin-plot [^\n]*)\n(.*?)```", section, re.S)
check(len(shown) == 1, f"{len(shown)} commands with their output in the README's Choosing a width")
for command, output in shown:
    run = subprocess.run(PLOT + command.split()[1:], cwd=root, capture_output=True, text=True)
    check(run.returncode == 0 and run.stdout == output, f"README: {command} prints {run.stdout!r}")
widthExamples = {l.replace("\\-", "-") for l in plotSource.splitlines() if l.startswith("kavrin\\-plot \\-\\-widths")}
readmeCommands = {c.replace("examples/", "") for c in re.findall(r"(kavrin-plot --widths [^`\n]*)", section)}
check(readmeCommands and readmeCommands <= widthExamples,
      f"the README's commands {sorted(readmeCommands)} are not among kavrin-plot.1's examples {sorted(widthExamples)}")
refused = subprocess.run([*PLOT, "--widths", "1e-40", "x.txt"], capture_output=True, text=True).stderr.strip()
check(refused in flat(plotText), f"kavrin-plot.1 does not quote {refused!r}")
with tempfile.TemporaryDirectory() as tmp:
    with open(os.path.join(tmp, "far.txt"), "w") as f:
        f.write("0 0 0\n-1e38 0 0\n0 1 0\n1e38 0 0\n")
    stopped = subprocess.run([*PLOT, "--widths", "1", "--table", "far.txt"], cwd=tmp, capture_output=True,
                             text=True).stderr.strip()
check(stopped in flat(plotText), f"kavrin-plot.1 does not quote {stopped!r}")
tooMany = subprocess.run([*PLOT, "--widths", "1..2x1001", "x.txt"], capture_output=True, text=True).stderr
check(tooMany.endswith("the count after x must be 2 to 1000\n"), f"a range of 1001: {tooMany!r}")
check("widths (2 to 1000)" in flat(plotText), "kavrin-plot.1 gives another count for a range")

# kavrin-check: its usage, its page and the README's section on it, and the
# size of the golden set wherever they show a run that found all identical.
checkText = render(os.path.join(DOCS, "kavrin-check.1"))
checkSynopsis = checkText[checkText.index("SYNOPSIS"):checkText.index("DESCRIPTION")]
checkUsage = subprocess.run(["sh", CHECK, "--help"], capture_output=True, text=True).stdout
checkOptions = set(re.findall(r"--\w+", checkUsage))
check(checkOptions == {"--kavrin", "--golden"}, f"kavrin-check's usage gives {sorted(checkOptions)}")
check(set(re.findall(r"--\w+", checkSynopsis)) == checkOptions | {"--help", "--version"},
      "kavrin-check.1's synopsis and the usage differ")
checkVersion = subprocess.run(["sh", CHECK, "--version"], capture_output=True, text=True).stdout
check(checkVersion == f"kavrin-check {VERSION}\n" and f"kavrin-check {VERSION}." in flat(checkText),
      f"kavrin-check --version says {checkVersion!r}, the project is {VERSION}")
check("man kavrin-check" in checkUsage, "kavrin-check's usage does not point to its manual page")
check(set(re.findall(r"--\w+", readme_section("Checking this host"))) <= checkOptions,
      "the README's Checking this host names an option the usage lacks")
index = open(os.path.join(os.path.dirname(CHECK), "golden", "index.txt"), encoding="ascii").read()
goldenCases = len([l for l in index.splitlines() if l.strip() and not l.startswith("#")])
for where, shown in (("kavrin-check.1", flat(checkText)), ("the README", flat(readme))):
    counts = set(re.findall(r"(\d+) of (\d+) identical on this host", shown))
    check(counts == {(str(goldenCases), str(goldenCases))}, f"{where} shows {counts}, the golden set has {goldenCases}")
    check(f"K of {goldenCases} identical on this host" in shown or "k of n identical on this host" in shown,
          f"{where} does not give the line of a check that found a difference")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
