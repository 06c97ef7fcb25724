"""What the kavrin-gis tests share: the programs, GIS files made with GDAL's
Python API, their features read back, and the points kavrin keeps of a line
worked out two ways of its own: by the kavrin program on a point file of the
line's points (their shortest round-trip texts), and by kavrin.thin.

The environment names the programs: KAVRIN, KAVRIN_GIS; PYTHONPATH holds the
built module kavrin.
"""
import os
import random
import struct
import subprocess
import tempfile
from array import array

import numpy as np
from osgeo import gdal, ogr, osr

import kavrin

gdal.UseExceptions()
ogr.UseExceptions()

KAVRIN = os.environ["KAVRIN"]
KAVRIN_GIS = os.environ["KAVRIN_GIS"]
# The programs' environment: without the sanitizer's runtime that a
# sanitized module is loaded with (a sanitized program has its own) and
# with its leak check on.
PROGRAMS = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}


def run_gis(*args, **kwargs):
    """kavrin-gis with no terminal, its output and error text captured; the
    capture ends only once its guard, which keeps both open, is gone too."""
    return subprocess.run([KAVRIN_GIS, *map(str, args)], capture_output=True, text=True, start_new_session=True,
                          env=PROGRAMS, **kwargs)


def walk(n, seed, start=(512000.0, 5403000.0), step=2.0, decimals=3):
    """A noisy line of n points in survey coordinates, x always growing, so
    that no two points print alike with kavrin's three decimals."""
    rng = random.Random(seed)
    x, y = start
    points = []
    for _ in range(n):
        x += rng.uniform(step / 40, step)
        y += rng.uniform(-step / 2, step / 2)
        points.append((round(x, decimals), round(y, decimals)))
    return points


def ring(n, seed, centre=(512000.0, 5403000.0), radius=50.0):
    """A closed, star-free ring of n points (the last repeats the first)
    with a noisy radius."""
    rng = random.Random(seed)
    points = []
    for i in range(n - 1):
        a = 2 * np.pi * i / (n - 1)
        r = radius * rng.uniform(0.9, 1.1)
        points.append((round(centre[0] + r * np.cos(a), 3), round(centre[1] + r * np.sin(a), 3)))
    return points + [points[0]]


def curve_bytes(points):
    """A curve's point count and its points, as WKB holds them: points are
    (x, y) or (x, y, z) or (x, y, z, m), all alike."""
    flat = array("d", (v for p in points for v in p))
    return struct.pack("<I", len(points)) + flat.tobytes()


def iso_code(base, points, measured):
    """The ISO WKB type of a curve or polygon of such points: a third value
    is Z, or M where `measured`; a fourth M."""
    width = len(points[0]) if points else 2
    return base + {2: 0, 3: 2000 if measured else 1000, 4: 3000}[width]


def line_geometry(points, measured=False):
    """A LineString of the points, made from WKB in one piece: GDAL's
    point-at-a-time growth copies the whole line for every point under a
    sanitizer's allocator."""
    return ogr.CreateGeometryFromWkb(struct.pack("<BI", 1, iso_code(2, points, measured)) + curve_bytes(points))


def polygon_geometry(rings, measured=False):
    head = struct.pack("<BII", 1, iso_code(3, rings[0], measured), len(rings))
    return ogr.CreateGeometryFromWkb(head + b"".join(curve_bytes(r) for r in rings))


def srs(epsg):
    s = osr.SpatialReference()
    s.ImportFromEPSG(epsg)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def read_layers(path):
    """Every layer of a GIS file as name -> (CRS WKT or None, geometry type,
    field names, [(fid, fields, geometry WKB or None)]), through GDAL."""
    ds = gdal.OpenEx(str(path), gdal.OF_VECTOR)
    layers = {}
    for i in range(ds.GetLayerCount()):
        layer = ds.GetLayer(i)
        defn = layer.GetLayerDefn()
        names = [defn.GetFieldDefn(j).GetName() for j in range(defn.GetFieldCount())]
        features = []
        for f in layer:
            g = f.GetGeometryRef()
            features.append((f.GetFID(), [f.GetField(j) for j in range(defn.GetFieldCount())],
                             None if g is None else g.ExportToIsoWkb()))
        crs = layer.GetSpatialRef()
        layers[layer.GetName()] = (None if crs is None else crs.ExportToWkt(), layer.GetGeomType(), names, features)
    return layers


def parts(geometry):
    """The lines and rings of a geometry, in order, as ('line' | 'ring',
    [(x, y, z or None, m or None)])."""
    found = []
    flat = ogr.GT_Flatten(geometry.GetGeometryType())
    if flat == ogr.wkbLineString:
        found.append(("line", vertices(geometry)))
    elif flat == ogr.wkbPolygon:
        for i in range(geometry.GetGeometryCount()):
            found.append(("ring", vertices(geometry.GetGeometryRef(i))))
    elif flat in (ogr.wkbMultiLineString, ogr.wkbMultiPolygon, ogr.wkbGeometryCollection):
        for i in range(geometry.GetGeometryCount()):
            found.extend(parts(geometry.GetGeometryRef(i)))
    return found


def vertices(curve):
    has_z, has_m = curve.Is3D(), curve.IsMeasured()
    return [(curve.GetX(i), curve.GetY(i), curve.GetZ(i) if has_z else None, curve.GetM(i) if has_m else None)
            for i in range(curve.GetPointCount())]


def shortest(v):
    """A double's shortest round-trip text, as kavrin's point file holds it."""
    return repr(float(v))


def kavrin_keeps(points, width):
    """The indices of the points the kavrin program keeps for a point file
    of these points and `Ende`: its reduced file's point lines found, in
    order, among the lines it writes for every point (with a negative width,
    which keeps all)."""
    assert len(points) <= 1300, "kavrin reads at most 1300 points"
    with tempfile.TemporaryDirectory() as tmp:
        name = os.path.join(tmp, "points.txt")
        with open(name, "w") as f:
            f.writelines(f"{shortest(x)} {shortest(y)} 0\r\n" for x, y in points)
            f.write("Ende\r\n")

        def lines(width_text):
            out = os.path.join(tmp, "out.txt")
            run = subprocess.run([KAVRIN, name, out, width_text], capture_output=True, start_new_session=True,
                                 env=PROGRAMS)
            assert run.returncode == 0, (run.returncode, run.stdout)
            return [l for l in open(out, "rb").read().split(b"\r\n") if l and l != b"Ende"]

        every = lines("-1")
        kept, i = [], 0
        for line in lines(width):
            while every[i] != line:
                i += 1
            kept.append(i)
            i += 1
        return kept


def thin_keeps(points, width):
    """kavrin.thin's indices of the same points."""
    return [int(i) for i in kavrin.thin(np.array(points, dtype=float).reshape(-1, 2), float(width))]


def expected_line(kept, n):
    """A line keeps at least its two ends (kavrin keeps neither of two
    points 1 or less apart)."""
    if n == 1:
        return [0]
    return kept if len(kept) >= 2 else [0, n - 1]


def expected_ring(keeps, points, width):
    """A ring of four points or more keeps what its open line keeps, and its
    closing point; a smaller one all it has."""
    if len(points) < 4:
        return list(range(len(points)))
    return keeps(points[:-1], width) + [len(points) - 1]


def expected_part(kind, points, width, ways=("kavrin", "thin")):
    """The indices every way of working them out agrees on, or an
    AssertionError naming the ways that disagree."""
    answers = {}
    for way in ways:
        keeps = kavrin_keeps if way == "kavrin" else thin_keeps
        if way == "kavrin" and len(points) > 1300:
            continue
        if kind == "line":
            answers[way] = expected_line(keeps(points, width) if len(points) > 1 else [], len(points))
        else:
            answers[way] = expected_ring(keeps, points, width)
    values = list(answers.values())
    assert all(v == values[0] for v in values), f"the ways disagree: {answers}"
    return values[0]
