"""kavrin.thin_geometry on Shapely geometries of every kind: what each line
and ring keeps, that the result is always a geometry of the same kind,
with its z, and what is returned unchanged."""

import math
import pathlib

import numpy as np
import pytest
from shapely import wkt
from shapely.geometry import LineString, MultiPoint, Point, Polygon

import kavrin

SQUARE = "(0 0, 5 0.1, 10 0, 10.1 5, 10 10, 5 9.9, 0 10, -0.1 5, 0 0)"
SQUARE_THINNED = "(0 0, 5 0.1, 10 0, 10 10, 0 10, -0.1 5, 0 0)"
HOLE = "(2 2, 4 2, 6 2, 6 6, 4 6.2, 2 6, 2 2)"
HOLE_THINNED = "(2 2, 4 2, 6 2, 6 6, 2 6, 2 2)"
STRETCH = "(0 0, 10 0, 20 0.5, 30 0, 40 5, 50 20, 60 35)"
STRETCH_THINNED = "(0 0, 10 0, 30 0, 40 5, 60 35)"

THINNED = [
    ("a line keeps what thin keeps", f"LINESTRING {STRETCH}", f"LINESTRING {STRETCH_THINNED}"),
    ("a line keeps the z of its kept points",
     "LINESTRING Z (0 0 0, 10 0 1.5, 20 0.5 3, 30 0 4.5, 40 5 6, 50 20 7.5, 60 35 9)",
     "LINESTRING Z (0 0 0, 10 0 1.5, 30 0 4.5, 40 5 6, 60 35 9)"),
    ("two points within 1 keep both ends", "LINESTRING (0 0, 0.5 0.5)", "LINESTRING (0 0, 0.5 0.5)"),
    ("two points within 1 keep their z", "LINESTRING Z (0 0 7, 0.5 0.5 8)", "LINESTRING Z (0 0 7, 0.5 0.5 8)"),
    ("a ring is thinned open and closed again", f"LINEARRING {SQUARE}", f"LINEARRING {SQUARE_THINNED}"),
    ("a triangle stays the triangle", "LINEARRING (0 0, 10 0, 5 0.1, 0 0)", "LINEARRING (0 0, 10 0, 5 0.1, 0 0)"),
    ("a polygon's shell and holes", f"POLYGON ({SQUARE}, {HOLE})", f"POLYGON ({SQUARE_THINNED}, {HOLE_THINNED})"),
    ("a polygon keeps the z of its kept points",
     "POLYGON Z ((0 0 1, 5 0.1 2, 10 0 3, 10 10 4, 5 10.05 4.5, 0 10 5, 0 0 1))",
     "POLYGON Z ((0 0 1, 5 0.1 2, 10 0 3, 10 10 4, 0 10 5, 0 0 1))"),
    ("each line of a multi-line", f"MULTILINESTRING ({STRETCH}, (0 0, 0.5 0.5))",
     f"MULTILINESTRING ({STRETCH_THINNED}, (0 0, 0.5 0.5))"),
    ("each polygon of a multi-polygon", f"MULTIPOLYGON (({SQUARE}, {HOLE}), ((20 0, 30 0.2, 40 0, 40 9, 20 0)))",
     f"MULTIPOLYGON (({SQUARE_THINNED}, {HOLE_THINNED}), ((20 0, 30 0.2, 40 0, 40 9, 20 0)))"),
    ("each member of a collection, points as they are",
     f"GEOMETRYCOLLECTION (POINT (1 2), LINESTRING {STRETCH}, GEOMETRYCOLLECTION (POLYGON ({SQUARE})))",
     f"GEOMETRYCOLLECTION (POINT (1 2), LINESTRING {STRETCH_THINNED}, GEOMETRYCOLLECTION (POLYGON ({SQUARE_THINNED})))"),
]


@pytest.mark.parametrize("before, after", [c[1:] for c in THINNED], ids=[c[0] for c in THINNED])
def test_thins_every_line_and_ring(before, after):
    geom = wkt.loads(before)
    thinned = kavrin.thin_geometry(geom, 1.0)
    assert type(thinned) is type(geom)
    assert thinned.has_z == geom.has_z
    assert thinned.equals_exact(wkt.loads(after), 0), thinned.wkt


def test_a_str_width_is_the_command_s_width_text():
    geom = wkt.loads(f"LINESTRING {STRETCH}")
    assert kavrin.thin_geometry(geom, "1e$0").equals_exact(kavrin.thin_geometry(geom, 1.0), 0)
    assert len(kavrin.thin_geometry(geom, "-1").coords) == len(geom.coords)


UNCHANGED = [
    ("a point", Point(1, 2)),
    ("a multi-point", MultiPoint([(1, 2), (3, 4)])),
    ("an empty line", LineString()),
    ("an empty polygon", Polygon()),
    ("an empty collection", wkt.loads("GEOMETRYCOLLECTION EMPTY")),
    ("an empty multi-polygon", wkt.loads("MULTIPOLYGON EMPTY")),
    ("an empty point", wkt.loads("POINT EMPTY")),
]


@pytest.mark.parametrize("geom", [c[1] for c in UNCHANGED], ids=[c[0] for c in UNCHANGED])
def test_returns_what_has_no_line_unchanged(geom):
    assert kavrin.thin_geometry(geom, 1.0) is geom


def random_ring(random, n, radius):
    """A star-shaped ring of n distinct points around the origin, noisy."""
    angles = np.sort(random.uniform(0, 2 * math.pi, n))
    r = radius * (1 + 0.3 * random.uniform(-1, 1, n))
    points = np.column_stack((r * np.cos(angles), r * np.sin(angles), random.uniform(0, 100, n)))
    return np.concatenate((points, points[:1]))


def is_ordered_subset(kept, of):
    rows = iter(map(tuple, of))
    return all(any(row == k for row in rows) for k in map(tuple, kept))


@pytest.mark.parametrize("seed", range(20))
def test_random_polygons_keep_rings_of_their_own_points(seed):
    random = np.random.default_rng(seed)
    shell = random_ring(random, int(random.integers(3, 400)), 100.0)
    holes = [random_ring(random, int(random.integers(3, 50)), 5.0) + (dx, 0, 0) for dx in (-40, 40)]
    polygon = Polygon(shell, holes)
    width = 10.0 ** random.uniform(-1, 1.5)
    thinned = kavrin.thin_geometry(polygon, width)
    for before, after in zip([polygon.exterior, *polygon.interiors], [thinned.exterior, *thinned.interiors]):
        before, after = np.asarray(before.coords), np.asarray(after.coords)
        assert len(after) >= 4
        assert is_ordered_subset(after, before)
        # The open line's own thinning, and the closing point.
        assert np.array_equal(after[:-1], before[:-1][kavrin.thin(before[:-1], width)])
        assert np.array_equal(after[-1], before[-1])
    assert len(thinned.interiors) == 2


REFUSED = [
    ("a NaN coordinate", LineString([(0, 0), (1, math.nan), (2, 2)]), 1.0, kavrin.Error, "not a number"),
    ("a coordinate too large", Polygon([(0, 0), (1, 0), (1, 3e38), (0, 0)]), 1.0, kavrin.Error, "error 205"),
    ("a zero width", LineString([(0, 0), (1, 1), (2, 2)]), 0.0, kavrin.Error, "zero once stored"),
    ("no geometry", [(0, 0), (1, 1)], 1.0, TypeError, "not list"),
    ("a width of None", LineString([(0, 0), (1, 1), (2, 2)]), None, TypeError, "width must be"),
]


@pytest.mark.parametrize("geom, width, error, said", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refuses(geom, width, error, said):
    with pytest.raises(error) as raised:
        kavrin.thin_geometry(geom, width)
    assert said in str(raised.value)



def test_the_readme_s_python_example_keeps_what_it_says(monkeypatch):
    # GeoPandas is not needed here: its line is left out.
    top = pathlib.Path(__file__).resolve().parents[2]
    readme = (top / "README.md").read_text()
    example = readme.split("```python\n", 1)[1].split("```\n", 1)[0]
    monkeypatch.chdir(top)
    names = {}
    exec("\n".join(line for line in example.splitlines() if not line.startswith("gdf")), names)
    assert names["kept"][:5].tolist() == [0, 1, 40, 51, 53] and len(names["kept"]) == 39
    assert "array([0, 1, 40, 51, 53, ...]): 39 indices" in example
    polygon = names["Polygon"]([(0, 0), (5, 0.1), (10, 0), (10.1, 5), (10, 10), (0, 10)])
    assert f"# {kavrin.thin_geometry(polygon, 1.0).wkt}\n" in example
