"""kavrin.distributed.thin_file on a LocalCluster of 4 worker processes:
100,000 lines thinned exactly as in one process, and as kavrin-gis thins
them, also when one worker is killed in the middle of the job, and with the
workers reading their partitions from the file themselves.

Some 50 s on a machine of 2 cores: the file is made (about 3 s), thinned in
this process (about 11 s), by kavrin-gis (1 s) and twice on the cluster (its
start and some 10 s each).
"""
import os
import random
import signal
import subprocess

from dask.distributed import Client, LocalCluster

from gis_files import PROGRAMS, read_layers, run_gis
from kavrin.distributed import thin_file

LINES = 100_000


def make_lines(folder):
    """100,000 noisy lines of 8 to 40 points in a GeoPackage, through a CSV
    of their WKT (ogr2ogr reads it far faster than Python adds points)."""
    rng = random.Random(2027)
    csv = folder / "lines.csv"
    with open(csv, "w") as f:
        f.write("WKT,n\n")
        for i in range(LINES):
            x, y = 500000.0 + (i % 300) * 100, 5400000.0 + (i // 300) * 100
            points = []
            for _ in range(rng.randint(8, 40)):
                x += rng.uniform(0.05, 2)
                y += rng.uniform(-1, 1)
                points.append(f"{round(x, 3)!r} {round(y, 3)!r}")
            f.write(f'"LINESTRING ({",".join(points)})",{i}\n')
    source = folder / "lines.gpkg"
    subprocess.run(["ogr2ogr", "-a_srs", "EPSG:25832", "-nln", "lines", "-nlt", "LINESTRING", "-oo", "KEEP_GEOM_COLUMNS=NO",
                    "-oo", "AUTODETECT_TYPE=YES", str(source), str(csv)], check=True, env=PROGRAMS)
    return source


def test_a_cluster_thins_as_one_process_also_when_a_worker_dies(tmp_path):
    source = make_lines(tmp_path)
    one = thin_file(source, tmp_path / "one.gpkg", "1")
    assert one["features"] == LINES and one["layers"] == 1

    # kavrin-gis keeps the same vertices by the library's rules.
    run = run_gis(source, tmp_path / "gis.gpkg", "--width", "1")
    assert run.returncode == 0, run
    expected = read_layers(tmp_path / "one.gpkg")
    assert read_layers(tmp_path / "gis.gpkg") == expected

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        workers = client.run(os.getpid)
        killed = []

        def progress(written):
            # A third of the way: the partitions the worker held, running or
            # waiting, are lost with it.
            if not killed and written >= LINES // 3:
                victim = sorted(workers.values())[0]
                os.kill(victim, signal.SIGKILL)
                killed.append(victim)

        many = thin_file(source, tmp_path / "many.gpkg", "1", client=client, partition=1000, progress=progress)
        assert killed, "no worker was killed"
        assert killed[0] not in client.run(os.getpid).values()
        # The workers reading their partitions from the file themselves.
        shared = thin_file(source, tmp_path / "shared.gpkg", "1", client=client, partition=1000, shared=True)
    assert many == one and shared == one
    assert read_layers(tmp_path / "many.gpkg") == expected
    assert read_layers(tmp_path / "shared.gpkg") == expected
    assert sorted(p.name for p in tmp_path.iterdir()) == ["gis.gpkg", "lines.csv", "lines.gpkg", "many.gpkg", "one.gpkg",
                                                          "shared.gpkg"]
