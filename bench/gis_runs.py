#!/usr/bin/python3
"""kavrin-gis against ogr2ogr -simplify, whole runs side by side, and the
Dask cluster's lines per second against one process.

    bench/gis_runs.py [rounds [lines]]     (default 5 rounds of 100,000 lines)

It makes a GeoPackage of `lines` noisy lines of 100 points in survey
coordinates (3 decimals, steps of up to 2, width 1) in the build folder's
bench-gis/,
once, and then runs, round after round in a rotating order:

- ogr2ogr -simplify 1 and kavrin-gis --width 1 --threads 1, each pinned to
  one core (taskset), and
- kavrin-gis --width 1 on all the cores it may use (ogr2ogr has no threads
  to give it),

each into a new output, timed from start to exit. Then kavrin.distributed's
thin_file on a LocalCluster of 4 worker processes against one process
(client=None), as lines per second, on 20,000 such lines and on 2,000 lines
of 2,000 points (or `lines` of each, if fewer), with the partitions'
geometries sent to the workers and read by them (shared=True). It prints
the load average before and after, the median and the fastest run of each
case, and the ratios of the medians. Nothing is asserted. KAVRIN_BUILD names
the build folder (default build/default).
"""
import os
import random
import statistics
import struct
import subprocess
import sys
import time
from array import array

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("KAVRIN_BUILD", os.path.join(top, "build", "default"))
sys.path.insert(0, os.path.join(build, "python"))
from osgeo import gdal, ogr, osr  # noqa: E402

gdal.UseExceptions()
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
lines = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
work = os.path.join(build, "bench-gis")
os.makedirs(work, exist_ok=True)
source = os.path.join(work, f"lines-{lines}.gpkg")
gis = os.path.join(build, "kavrin-gis")


def make(path, count, points=100):
    """count lines of `points` noisy points, from WKB in one piece each."""
    rng = random.Random(2027)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path + ".part")
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(25832)
    layer = ds.CreateLayer("lines", crs, ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    layer.StartTransaction()
    for i in range(count):
        x, y = 500000.0 + rng.uniform(0, 1e5), 5400000.0 + rng.uniform(0, 1e5)
        flat = array("d")
        for _ in range(points):
            x += rng.uniform(0, 2)
            y += rng.uniform(-1, 1)
            flat.extend((round(x, 3), round(y, 3)))
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", f"line {i}")
        f.SetGeometry(ogr.CreateGeometryFromWkb(struct.pack("<BII", 1, 2, points) + flat.tobytes()))
        layer.CreateFeature(f)
    layer.CommitTransaction()
    ds = None
    os.replace(path + ".part", path)


def main():
    from dask.distributed import Client, LocalCluster

    from kavrin.distributed import thin_file

    if not os.path.exists(source):
        print(f"making {source}", flush=True)
        make(source, lines)

    core = str(sorted(os.sched_getaffinity(0))[-1])
    one_core = ["taskset", "-c", core]
    # Each case's command for an output name.
    cases = {
        "ogr2ogr -simplify 1, one core": lambda out: one_core + ["ogr2ogr", "-simplify", "1", out, source],
        "kavrin-gis --threads 1, one core": lambda out: one_core + [gis, source, out, "--width", "1", "--threads", "1"],
        f"kavrin-gis, all {len(os.sched_getaffinity(0))} cores": lambda out: [gis, source, out, "--width", "1"],
    }

    def run(command, out):
        if os.path.exists(out):
            os.remove(out)
        started = time.perf_counter()
        subprocess.run(command(out), check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - started

    times = {name: [] for name in cases}
    print(f"load average before: {os.getloadavg()}", flush=True)
    names = list(cases)
    for r in range(rounds):
        for k in range(len(names)):
            name = names[(r + k) % len(names)]
            times[name].append(run(cases[name], os.path.join(work, "out.gpkg")))
    print(f"load average after: {os.getloadavg()}")
    print(f"{lines} lines of 100 points, width 1, {rounds} rounds")
    medians = {}
    for name, ts in times.items():
        medians[name] = statistics.median(ts)
        print(f"  {name:40} median {medians[name]:7.3f} s   fastest {min(ts):7.3f} s")
    ogr2ogr = medians[names[0]]
    for name in names[1:]:
        print(f"  {name} / ogr2ogr: {medians[name] / ogr2ogr:.3f}")

    # The Dask cluster against one process, lines per second: short lines
    # and long ones, their geometries sent by the client or read by the
    # workers from the file themselves (shared=True).
    target = os.path.join(work, "dask-out.gpkg")
    for count, points, partition in ((min(20_000, lines), 100, 1000), (min(2_000, lines), 2000, 100)):
        part = os.path.join(work, f"lines-{count}x{points}.gpkg")
        if not os.path.exists(part):
            make(part, count, points)
        started = time.perf_counter()
        thin_file(part, target, "1")
        one = count / (time.perf_counter() - started)
        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            for shared in (False, True):
                thin_file(part, target, "1", client=client, partition=partition, shared=shared)  # warmed up
                started = time.perf_counter()
                thin_file(part, target, "1", client=client, partition=partition, shared=shared)
                four = count / (time.perf_counter() - started)
                print(f"thin_file on {count} lines of {points} points: one process {one:.0f} lines/s, a LocalCluster "
                      f"of 4 workers{', shared' if shared else ''} {four:.0f} lines/s ({four / one:.2f} times)")
    print(f"load average after: {os.getloadavg()}")
    for name in ("out.gpkg", "dask-out.gpkg"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))


# The cluster's worker processes start this file anew: only the script run
# as such measures.
if __name__ == "__main__":
    main()
