"""kavrin-gis when things go wrong, and what a person at a terminal sees.

Each failure is one line on standard error naming the file, the layer and
the feature where they are known, with status 1 (2 for a command line that
is none), and the old output exactly as it was with nothing beside it: a
broken file or geometry, a width that is not a number, a driver that cannot
write, an output it may not write, a rename refused half way through a
Shapefile's parts, and a kill in the middle (SIGTERM, SIGINT and SIGKILL).
"""
import os
import pty
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

import pytest
from osgeo import ogr

from gis_files import KAVRIN_GIS, PROGRAMS, line_geometry, run_gis, srs, walk


def make_roads(path, count=50, driver="GPKG", n=30, layer="roads", update=False, options=()):
    ds = ogr.Open(str(path), update=1) if update else ogr.GetDriverByName(driver).CreateDataSource(str(path))
    layer = ds.CreateLayer(layer, srs(25832), ogr.wkbLineString, list(options))
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    for i in range(count):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", f"road {i}")
        f.SetGeometry(line_geometry(walk(n, i)))
        layer.CreateFeature(f)
    ds = None


def snapshot(folder):
    """Every file under the folder with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder)] = open(path, "rb").read()
    return files


@pytest.fixture
def old_output(tmp_path):
    """A folder with an input and an old output in it, and what it holds."""
    make_roads(tmp_path / "in.gpkg")
    make_roads(tmp_path / "out.gpkg", count=3)
    return tmp_path


def assert_one_line(run, status, text):
    assert run.returncode == status, run
    assert run.stderr.count("\n") == 1 and run.stderr.startswith("kavrin-gis: ") and text in run.stderr, run.stderr
    assert run.stdout == "", run


def break_geometry(path, fid, blob):
    """The geometry of feature `fid` replaced by bytes GDAL cannot read."""
    c = sqlite3.connect(path)
    for (name,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'roads'").fetchall():
        c.execute(f'DROP TRIGGER "{name}"')
    c.execute("UPDATE roads SET geom = ? WHERE fid = ?", (blob, fid))
    c.commit()
    c.close()


def gpkg_blob(wkb):
    """A GeoPackage geometry: its header (no envelope), then the WKB."""
    return b"GP\x00\x01" + (25832).to_bytes(4, "little") + wkb


def line_wkb(points):
    g = line_geometry(points)
    return bytes(g.ExportToWkb())


REFUSALS = [
    ("a geometry GDAL cannot read", lambda d: break_geometry(d / "in.gpkg", 7, gpkg_blob(b"\x01\x02\x00\x00\x00\xff\xff\xff\x7f")),
     ["--width", "1"], 1, "in.gpkg, layer roads, feature 7: Unable to read geometry (Length of input WKB is too small)"),
    ("a coordinate too large for a stored real",
     lambda d: break_geometry(d / "in.gpkg", 12, gpkg_blob(line_wkb([(0, 0), (1e39, 0), (5, 5)]))), ["--width", "1"], 1,
     "in.gpkg, layer roads, feature 12: the line: a coordinate of point 1 is too large for a stored real (error 205)"),
    ("a coordinate that is not a number",
     lambda d: break_geometry(d / "in.gpkg", 30, gpkg_blob(line_wkb([(0, 0), (float("nan"), 0), (5, 5)]))),
     ["--width", "1"], 1, "in.gpkg, layer roads, feature 30: the line: point 1: not a number"),
    ("a file cut short", lambda d: os.truncate(d / "in.gpkg", os.path.getsize(d / "in.gpkg") // 2), ["--width", "1"], 1,
     "in.gpkg: cannot open it as a GIS file: database disk image is malformed"),
    ("a file of no GIS format", lambda d: (d / "in.gpkg").write_text("x y z\n"), ["--width", "1"], 1,
     "in.gpkg: cannot open it as a GIS file: `in.gpkg' not recognized as a supported file format."),
    ("a layer that is not there", None, ["--width", "1", "--layer", "rivers"], 1, "in.gpkg: no layer rivers"),
    ("a width that is not a number", None, ["--width", "1,5"], 2, "--width '1,5': not a number"),
    ("a width of zero once stored", None, ["--width", "1e-40"], 2, "--width '1e-40': zero once stored, which thins nothing"),
    ("a width too large", None, ["--width", "1.8e38"], 2, "--width '1.8e38': too large for a stored real (error 205)"),
    ("a driver that only reads", None, ["--width", "1", "-f", "OSM"], 1,
     "out.gpkg: the GDAL driver OSM cannot write files"),
    ("a driver of rasters", None, ["--width", "1", "-f", "GTiff"], 1,
     "out.gpkg: the GDAL driver GTiff does not write vector data"),
    ("no such driver", None, ["--width", "1", "-f", "Nonesuch"], 1, "-f Nonesuch: no such GDAL driver"),
    ("a second layer for a format of one", lambda d: make_roads(d / "in.gpkg", layer="more", update=True),
     ["--width", "1", "-f", "GeoJSON"], 1,
     "out.gpkg, layer more: cannot create the layer: GeoJSON driver doesn't support creating more than one layer"),
]


@pytest.mark.parametrize("name, spoil, args, status, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_leave_the_old_output(old_output, name, spoil, args, status, message):
    if spoil:
        spoil(old_output)
    before = snapshot(old_output)
    run = run_gis("in.gpkg", "out.gpkg", *args, cwd=old_output)
    assert_one_line(run, status, message)
    assert snapshot(old_output) == before


def test_usage(tmp_path):
    for args, problem in (([], "--width is missing"), (["in.gpkg", "--width", "1"], "give IN and OUT"),
                          (["a", "b", "--width"], "--width needs a value"), (["a", "b", "--width", "1", "-x"], "unknown option -x"),
                          (["a", "b", "--width", "1", "--threads", "0"], "--threads '0': not a whole number from 1 to 1024")):
        run = run_gis(*args, cwd=tmp_path)
        assert run.returncode == 2 and run.stderr.startswith(f"kavrin-gis: {problem}\nusage: kavrin-gis "), (args, run)
    run = run_gis("--help")
    assert run.returncode == 0 and run.stdout.startswith("usage: kavrin-gis ") and run.stderr == ""


def test_an_output_it_may_not_write():
    """As nobody, in a folder of root's that nobody may read but not write,
    and into a folder that is not there. Nobody runs a copy of the program
    there, as the build may lie where nobody cannot reach it."""
    folder = tempfile.mkdtemp(prefix="kavrin-gis-test-", dir="/tmp")
    try:
        os.chmod(folder, 0o755)
        make_roads(os.path.join(folder, "in.gpkg"))
        os.chmod(os.path.join(folder, "in.gpkg"), 0o644)
        program = shutil.copy(KAVRIN_GIS, os.path.join(folder, "kavrin-gis"))
        before = snapshot(folder)
        as_nobody = subprocess.run([program, "in.gpkg", "out.gpkg", "--width", "1"], cwd=folder, capture_output=True,
                                   text=True, env=PROGRAMS, user="nobody", group="nogroup", extra_groups=[])
        assert_one_line(as_nobody, 1, "out.gpkg: cannot make a staging folder in .: Permission denied")
        missing = run_gis("in.gpkg", "nowhere/out.gpkg", "--width", "1", cwd=folder)
        assert_one_line(missing, 1, "nowhere/out.gpkg: cannot make a staging folder in nowhere: No such file or directory")
        assert snapshot(folder) == before
    finally:
        shutil.rmtree(folder)


def test_stale_shapefile_parts_go_with_the_old_output(tmp_path):
    """The old output's .prj and .cpg, which the new one lacks (no CRS, and
    an encoding without a .cpg), do not stay beside the new parts."""
    (tmp_path / "in").mkdir()
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(str(tmp_path / "in" / "roads.shp"))
    layer = ds.CreateLayer("roads", None, ogr.wkbLineString, ["ENCODING=LDID/87"])
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetGeometry(line_geometry(walk(40, 1)))
    layer.CreateFeature(f)
    ds = None
    assert sorted(os.listdir(tmp_path / "in")) == ["roads.dbf", "roads.shp", "roads.shx"]
    make_roads(tmp_path / "roads.shp", driver="ESRI Shapefile", options=["ENCODING=UTF-8"])
    assert sorted(os.listdir(tmp_path)) == ["in", "roads.cpg", "roads.dbf", "roads.prj", "roads.shp", "roads.shx"]
    run = run_gis(tmp_path / "in" / "roads.shp", tmp_path / "roads.shp", "--width", "1", "-lco", "ENCODING=LDID/87")
    assert run.returncode == 0, run
    assert sorted(os.listdir(tmp_path)) == ["in", "roads.dbf", "roads.shp", "roads.shx"]
    assert ogr.Open(str(tmp_path / "roads.shp")).GetLayer(0).GetFeatureCount() == 1


@pytest.mark.parametrize("refused", range(1, 13))
def test_a_rename_refused_half_way_leaves_the_old_parts(tmp_path, refused):
    """Each rename of the commit refused in turn (strace makes the system
    call fail): the parts are all old, or, where the commit needed fewer
    renames, all new; never a mixture."""
    make_roads(tmp_path / "in.shp", driver="ESRI Shapefile", count=20)
    make_roads(tmp_path / "out.shp", driver="ESRI Shapefile", count=3)
    old = snapshot(tmp_path)
    # The leak check of a sanitizer build cannot run under ptrace.
    run = subprocess.run(["strace", "-f", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                          "-e", "trace=rename,renameat,renameat2", "-e",
                          f"inject=rename,renameat,renameat2:error=EIO:when={refused}",
                          KAVRIN_GIS, "in.shp", "out.shp", "--width", "1"],
                         cwd=tmp_path, capture_output=True, text=True, env=PROGRAMS)
    now = snapshot(tmp_path)
    assert sorted(now) == sorted(old), run
    outputs = {name: now[name] for name in now if name.startswith("out.")}
    if run.returncode == 0:
        assert all(outputs[n] != old[n] for n in outputs if not n.endswith((".prj", ".cpg"))), run
    else:
        assert_one_line(run, 1, "out.shp: cannot rename ")
        assert outputs == {n: old[n] for n in outputs}


@pytest.fixture(scope="module")
def long_job(tmp_path_factory):
    """An input that takes a while: 20,000 roads."""
    path = tmp_path_factory.mktemp("long") / "in.gpkg"
    make_roads(path, count=20000, n=60)
    return path


def read_all(fd):
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closes with the program and its guard
            return shown
        if not chunk:
            return shown
        shown += chunk


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL],
                         ids=lambda s: signal.Signals(s).name)
def test_a_kill_in_the_middle_leaves_the_old_output(tmp_path, long_job, sig):
    """The run watched on a terminal until its progress line shows features
    written, then stopped (SIGSTOP) so that it cannot finish first, and sent
    the signal; its status is the signal's, and once its guard is gone too
    (the end of its terminal), the folder holds what it held."""
    shutil.copy(long_job, tmp_path / "in.gpkg")
    make_roads(tmp_path / "out.gpkg", count=3)
    before = snapshot(tmp_path)
    master, slave = pty.openpty()
    process = subprocess.Popen([KAVRIN_GIS, "in.gpkg", "out.gpkg", "--width", "1", "--threads", "2"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=slave, start_new_session=True, env=PROGRAMS)
    os.close(slave)
    shown = b""
    while b" of 20000 features " not in shown:
        chunk = os.read(master, 4096)
        assert chunk, f"the run ended before it showed its progress: {shown!r}"
        shown += chunk
    process.send_signal(signal.SIGSTOP)
    assert any(n.startswith(".kavrin-gis-") for n in os.listdir(tmp_path)), "the run had finished"
    process.send_signal(sig)
    process.send_signal(signal.SIGCONT)
    shown += read_all(master)
    os.close(master)
    stdout = process.stdout.read()
    process.wait()
    assert process.returncode == -sig and stdout == b"" and b"kavrin-gis:" not in shown, (process.returncode, stdout, shown)
    assert snapshot(tmp_path) == before
    assert sorted(os.listdir(tmp_path)) == ["in.gpkg", "out.gpkg"]


def run_on_terminal(args, cwd):
    """kavrin-gis with standard error on a pseudo-terminal: what it shows
    there, what it writes to standard output, its status."""
    master, slave = pty.openpty()
    process = subprocess.Popen([KAVRIN_GIS, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=slave, start_new_session=True,
                               env=PROGRAMS)
    os.close(slave)
    shown = read_all(master)
    stdout = process.stdout.read()
    process.wait()
    os.close(master)
    return shown.decode(), stdout.decode(), process.returncode


def test_progress_on_a_terminal_and_nothing_elsewhere(tmp_path):
    make_roads(tmp_path / "in.gpkg", count=500)
    shown, summary, status = run_on_terminal(["in.gpkg", "out.gpkg", "--width", "1"], tmp_path)
    assert status == 0
    assert "\r" in shown and " of 500 features " in shown and "/s" in shown, shown
    # The line is taken away again before the summary.
    assert shown.endswith("\r\x1b[K"), shown
    assert summary.startswith("kavrin-gis: 1 layer, 500 features, 15000 vertices read, ")
    quiet = run_gis(tmp_path / "in.gpkg", tmp_path / "again.gpkg", "--width", "1")
    assert quiet.returncode == 0 and quiet.stderr == "" and quiet.stdout.startswith("kavrin-gis: 1 layer, 500 ")
