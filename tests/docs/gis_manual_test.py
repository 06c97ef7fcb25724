#!/usr/bin/env python3
"""kavrin-gis.1 and the README's section say what kavrin-gis does.

The page renders without a warning and carries the project's version; the
options are the same in the usage, the page's synopsis and the README's
section; every example command of the page and of the README runs on files
of those names (made here with ogr2ogr) and prints a summary of the page's
form; and the failures both quote are what the program says.
Usage: gis_manual_test.py <groff or ""> <kavrin-gis> <README.md> <docs folder> <version>
Exits 77 (skipped) without groff.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

GROFF, GIS, README, DOCS, VERSION = sys.argv[1:6]
GIS = os.path.abspath(GIS)
if not GROFF:
    print("groff is missing (scripts/setup installs groff-base)")
    sys.exit(77)
# The program's environment: without a sanitized module's preloaded runtime.
PROGRAM = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


page = os.path.join(DOCS, "kavrin-gis.1")
run = subprocess.run([GROFF, "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True)
check(run.returncode == 0 and run.stderr == "", f"kavrin-gis.1 renders with: {run.stderr.strip()}")
source = open(page, encoding="utf-8").read()
title = re.search(r"^\.TH .*$", source, re.M)
check(title is not None and f'"kavrin {VERSION}"' in title.group(0), f"kavrin-gis.1 is not of version {VERSION}")
text = subprocess.run([GROFF, "-man", "-Tascii", "-P-cbou", page], capture_output=True, text=True).stdout
flat = " ".join(re.sub(r"(\w)-\n\s+(\w)", r"\1-\2", text).split())

readme = open(README, encoding="utf-8").read()
section = readme[readme.index("## GIS files"):readme.index("### On many machines")]
OPTION = r"(?<![\w-])(--[a-z][a-z-]*|-f|-lco|-dsco)(?![\w-])"
usage = subprocess.run([GIS, "--help"], capture_output=True, text=True, env=PROGRAM).stdout
options = set(re.findall(OPTION, usage)) - {"--help", "--version"}
synopsis = text[text.index("SYNOPSIS"):text.index("DESCRIPTION")]
check(options == {"--width", "--layer", "-f", "-lco", "-dsco", "--threads", "--dry-run"},
      f"kavrin-gis's usage gives {sorted(options)}")
check(set(re.findall(OPTION, synopsis)) == options | {"--help", "--version"},
      f"kavrin-gis.1's synopsis gives {sorted(set(re.findall(OPTION, synopsis)))}")
# The section's own words and commands, not the build's commands.
prose = re.sub(r"```sh\n.*?```", "", section, flags=re.S)
check(set(re.findall(OPTION, prose)) == options, f"the README's section gives {sorted(set(re.findall(OPTION, prose)))}")
version = subprocess.run([GIS, "--version"], capture_output=True, text=True, env=PROGRAM).stdout
check(version == f"kavrin-gis {VERSION}\n", f"kavrin-gis --version says {version!r}")

SUMMARY = (r"kavrin-gis: \d+ layers?, \d+ features?, \d+ vert(ex|ices) read, \d+ kept( \(\d+\.\d%\))?, \d+\.\d\d s"
           r"(, dry run: nothing written)?")
examples = source[source.index(".SH EXAMPLES"):]
examples = examples[examples.index(".EX\n") + 4:examples.index(".EE\n")]
page_commands = [l.replace("\\-", "-") for l in examples.splitlines()]
readme_commands = [l for l in re.findall(r"^kavrin-gis [^\n]*", section, re.M)]
check(page_commands == readme_commands, f"kavrin-gis.1's examples {page_commands}, the README's {readme_commands}")
summary = source[source.index(".SH PROGRESS AND SUMMARY"):]
summary = summary[summary.index(".EX\n") + 4:summary.index(".EE\n")].strip().replace("\\-", "-")
check(re.fullmatch(SUMMARY, summary) is not None, f"kavrin-gis.1's summary {summary!r}")

LINE = '[[0, 0], [10, 0], [20, 0.5], [30, 0], [40, 5], [50, 20], [60, 35]]'
RING = '[[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]]'


def geojson(*geometries):
    """A GeoJSON file of these (type, coordinates) geometries, one a feature."""
    features = ",".join(f'{{"type": "Feature", "properties": {{"name": "{i}"}}, '
                        f'"geometry": {{"type": "{kind}", "coordinates": {coordinates}}}}}'
                        for i, (kind, coordinates) in enumerate(geometries))
    return f'{{"type": "FeatureCollection", "features": [{features}]}}'


with tempfile.TemporaryDirectory() as tmp:
    def ogr2ogr(out, text, *args):
        with open(os.path.join(tmp, "in.geojson"), "w") as f:
            f.write(text)
        subprocess.run(["ogr2ogr", *args, out, "in.geojson"], cwd=tmp, check=True, env=PROGRAM)

    ogr2ogr("roads.gpkg", geojson(*[("LineString", LINE)] * 12), "-nln", "roads", "-a_srs", "EPSG:25832")
    ogr2ogr("coast.shp", geojson(("LineString", LINE)))
    ogr2ogr("tracks.gpx", geojson(("MultiLineString", f"[{LINE}]")), "-nln", "tracks", "-nlt", "MULTILINESTRING")
    ogr2ogr("parcels.gpkg", geojson(("Polygon", RING)), "-nln", "parcels")
    for command in readme_commands:
        run = subprocess.run([GIS, *shlex.split(command)[1:]], cwd=tmp, capture_output=True, text=True, env=PROGRAM)
        check(run.returncode == 0 and run.stderr == "" and re.fullmatch(SUMMARY + "\n", run.stdout) is not None,
              f"{command}: status {run.returncode}, {run.stdout!r}, {run.stderr!r}")

    # The failures quoted: a coordinate too large in feature 12 of
    # roads.gpkg, a width that is not a number, a driver that cannot write.
    ogr2ogr("roads.gpkg", geojson(*[("LineString", LINE)] * 11, ("LineString", "[[0, 0], [1e39, 0], [5, 5]]")),
            "-nln", "roads", "-overwrite")
    quoted = [(["roads.gpkg", "out.gpkg", "--width", "1"], "in both"),
              (["roads.gpkg", "out.gpkg", "--width", "1,5"], "in the page"),
              (["roads.gpkg", "out.gpkg", "--width", "1", "-f", "OSM"], "in the page")]
    for args, where in quoted:
        run = subprocess.run([GIS, *args], cwd=tmp, capture_output=True, text=True, env=PROGRAM)
        line = run.stderr.strip()
        check(run.returncode in (1, 2) and line.startswith("kavrin-gis: "), f"{args}: {run.returncode}, {line!r}")
        check(line in flat, f"kavrin-gis.1 does not quote {line!r}")
        if where == "in both":
            check(f"`{line}`" in " ".join(section.split()), f"the README does not quote {line!r}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
