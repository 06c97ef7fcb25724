"""kavrin-gis round trips: a file of each format, made here with GDAL, thinned,
and read back. Every line and ring of the output keeps exactly the vertices
that kavrin keeps of the same points in a point file and that kavrin.thin
keeps (with the rules that keep a line's ends and close a ring), their Z and
M with them; everything else is as it was: layer names, CRS, fields and
their values, feature ids, points and other geometries, empty and missing
geometries, empty layers, the order of the features.
"""
import random

import pytest
from osgeo import gdal, ogr, osr

from gis_files import (expected_part, line_geometry, polygon_geometry, read_layers, ring, run_gis, srs, walk)

WIDTH = "1"


def vertex(g, i):
    """Vertex i of a curve, with its Z and M where it has them."""
    v = [g.GetX(i), g.GetY(i)]
    if g.Is3D():
        v.append(g.GetZ(i))
    if g.IsMeasured():
        v.append(g.GetM(i))
    return tuple(v)


def thinned_curve(g, kind, width):
    """A line or ring cut to the vertices every way of working them out
    keeps, as (x, y[, z][, m]) tuples."""
    points = [(g.GetX(i), g.GetY(i)) for i in range(g.GetPointCount())]
    return [vertex(g, i) for i in expected_part(kind, points, width)] if points else []


def expected_geometry(g, width):
    """The input geometry with each of its lines and rings thinned."""
    flat = ogr.GT_Flatten(g.GetGeometryType())
    if g.IsEmpty():
        return g.Clone()
    if flat == ogr.wkbLineString:
        return line_geometry(thinned_curve(g, "line", width), g.IsMeasured())
    if flat == ogr.wkbPolygon:
        rings = [thinned_curve(g.GetGeometryRef(i), "ring", width) for i in range(g.GetGeometryCount())]
        return polygon_geometry(rings, g.IsMeasured())
    if flat in (ogr.wkbMultiLineString, ogr.wkbMultiPolygon, ogr.wkbGeometryCollection):
        out = ogr.Geometry(g.GetGeometryType())
        for i in range(g.GetGeometryCount()):
            out.AddGeometry(expected_geometry(g.GetGeometryRef(i), width))
        return out
    return g.Clone()


def check_round_trip(source, result, width=WIDTH, fids=True, layers=None):
    """The output holds what the input holds, thinned as expected."""
    before, after = read_layers(source), read_layers(result)
    names = layers if layers is not None else list(before)
    assert list(after)[:len(names)] == names
    ds = gdal.OpenEx(str(source), gdal.OF_VECTOR)
    for name in names:
        crs, kind, fields, features = before[name]
        crs_out, kind_out, fields_out, features_out = after[name]
        if crs is None:
            assert crs_out is None, name
        else:
            a, b = osr.SpatialReference(wkt=crs), osr.SpatialReference(wkt=crs_out)
            assert a.IsSame(b), (name, crs, crs_out)
        assert kind_out == kind, name
        assert fields_out == fields, name
        assert len(features_out) == len(features), name
        layer = ds.GetLayerByName(name)
        for (fid, values, wkb), (fid_out, values_out, wkb_out), feature in zip(features, features_out, layer):
            what = f"{name}, feature {fid}"
            if fids:
                assert fid_out == fid, what
            assert values_out == values, what
            if wkb is None:
                assert wkb_out is None, what
                continue
            expected = expected_geometry(feature.GetGeometryRef(), width)
            got = ogr.CreateGeometryFromWkb(wkb_out)
            assert got.ExportToIsoWkt() == expected.ExportToIsoWkt(), what
            assert bytes(wkb_out) == bytes(expected.ExportToIsoWkb()), what


def add_features(layer, rows):
    """rows: (fid or None, {field: value}, geometry or None)."""
    for fid, values, geometry in rows:
        f = ogr.Feature(layer.GetLayerDefn())
        if fid is not None:
            f.SetFID(fid)
        for k, v in values.items():
            f.SetField(k, v)
        if geometry is not None:
            f.SetGeometry(geometry)
        layer.CreateFeature(f)


def line_lengths(seed, count):
    """Lengths from 2 to kavrin's 1300, short ones the most."""
    rng = random.Random(seed)
    return [min(1300, int(2 + rng.expovariate(1 / 150))) for _ in range(count)] + [1300, 3]


def roads(seed, count=25):
    rows = []
    for i, n in enumerate(line_lengths(seed, count)):
        rows.append((10 * i + 7, {"name": f"road {i}", "lanes": i % 4, "speed": 30.5 + i},
                     line_geometry(walk(n, seed * 1000 + i))))
    # Two points within 1: the line keeps both ends, where kavrin keeps none.
    rows.append((1000, {"name": "stub", "lanes": 1, "speed": 5.0}, line_geometry([(0.0, 0.0), (0.5, 0.25)])))
    return rows


def add_fields(layer, fields):
    for name, kind in fields:
        layer.CreateField(ogr.FieldDefn(name, kind))


ROAD_FIELDS = [("name", ogr.OFTString), ("lanes", ogr.OFTInteger), ("speed", ogr.OFTReal)]


def polygon_rows(seed):
    centre = (512000.0, 5403000.0)
    outer = ring(400, seed, centre, 100)
    holes = [ring(60, seed + 1, (centre[0] - 30, centre[1]), 10), ring(60, seed + 2, (centre[0] + 30, centre[1]), 10)]
    tiny = ring(30, seed + 3, (centre[0] + 300, centre[1]), 0.4)  # within the width: a triangle
    return [(None, {"name": "with holes"}, polygon_geometry([outer] + holes)),
            (None, {"name": "tiny"}, polygon_geometry([tiny]))]


def z_line(n, seed, measured=False):
    points = walk(n, seed)
    if measured:
        return line_geometry([(x, y, 100.0 + i, float(i)) for i, (x, y) in enumerate(points)], measured=True)
    return line_geometry([(x, y, 100.0 + i / 4) for i, (x, y) in enumerate(points)])


def test_geopackage(tmp_path):
    source, result = tmp_path / "in.gpkg", tmp_path / "out.gpkg"
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(source))
    utm = srs(25832)
    layer = ds.CreateLayer("roads", utm, ogr.wkbLineString)
    add_fields(layer, ROAD_FIELDS + [("opened", ogr.OFTDate)])
    rows = roads(1)
    rows[0][1]["opened"] = "2020/05/17"
    add_features(layer, rows + [(2000, {"name": "empty"}, ogr.Geometry(ogr.wkbLineString)),
                                (2001, {"name": "none"}, None)])
    layer = ds.CreateLayer("roads_z", utm, ogr.wkbLineString25D)
    add_features(layer, [(None, {}, z_line(n, 50 + n)) for n in (3, 40, 900)])
    layer = ds.CreateLayer("roads_zm", utm, ogr.wkbLineStringZM)
    add_features(layer, [(None, {}, z_line(n, 60 + n, measured=True)) for n in (5, 700)])
    layer = ds.CreateLayer("parcels", utm, ogr.wkbPolygon)
    add_fields(layer, [("name", ogr.OFTString)])
    add_features(layer, polygon_rows(7))
    layer = ds.CreateLayer("rivers", utm, ogr.wkbMultiLineString)
    river = ogr.Geometry(ogr.wkbMultiLineString)
    for i in range(3):
        river.AddGeometry(line_geometry(walk(300 + i, 90 + i)))
    add_features(layer, [(None, {}, river)])
    layer = ds.CreateLayer("places", utm, ogr.wkbPoint)
    add_features(layer, [(None, {}, ogr.CreateGeometryFromWkt(f"POINT ({512000 + i} 5403000)")) for i in range(5)])
    layer = ds.CreateLayer("mixed", utm, ogr.wkbUnknown)
    collection = ogr.Geometry(ogr.wkbGeometryCollection)
    collection.AddGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    collection.AddGeometry(line_geometry(walk(200, 11)))
    add_features(layer, [(None, {}, collection), (None, {}, ogr.CreateGeometryFromWkt("CIRCULARSTRING (0 0,1 1,2 0)"))])
    ds.CreateLayer("nothing", utm, ogr.wkbLineString)  # an empty layer
    ds = None

    run = run_gis(source, result, "--width", WIDTH)
    assert run.returncode == 0 and run.stderr == "", run
    assert run.stdout.startswith("kavrin-gis: 8 layers, ")
    check_round_trip(source, result)
    assert gdal.OpenEx(str(result)).GetDriver().ShortName == "GPKG"


def shapefile_layers(folder):
    driver = ogr.GetDriverByName("ESRI Shapefile")
    utm = srs(25832)
    ds = driver.CreateDataSource(str(folder))
    layer = ds.CreateLayer("roads", utm, ogr.wkbLineString)
    add_fields(layer, ROAD_FIELDS)
    add_features(layer, [(None, values, g) for _, values, g in roads(2)])
    layer = ds.CreateLayer("roads_z", utm, ogr.wkbLineString25D)
    add_features(layer, [(None, {}, z_line(n, 70 + n)) for n in (4, 600)])
    layer = ds.CreateLayer("parcels", utm, ogr.wkbPolygon)
    add_fields(layer, [("name", ogr.OFTString)])
    add_features(layer, polygon_rows(8))
    ds.CreateLayer("nothing", utm, ogr.wkbLineString)
    ds = None


def test_shapefile_folder(tmp_path):
    source, result = tmp_path / "in", tmp_path / "out"
    shapefile_layers(source)
    run = run_gis(source, result, "--width", WIDTH)
    assert run.returncode == 0 and run.stderr == "", run
    check_round_trip(source, result)
    assert sorted(p.name for p in result.iterdir()) == sorted(p.name for p in source.iterdir())


def test_shapefile_file(tmp_path):
    shapefile_layers(tmp_path / "in")
    source, result = tmp_path / "in" / "roads.shp", tmp_path / "roads.shp"
    run = run_gis(source, result, "--width", WIDTH)
    assert run.returncode == 0 and run.stderr == "", run
    check_round_trip(source, result)


def test_geojson(tmp_path):
    source, result = tmp_path / "in.geojson", tmp_path / "out.geojson"
    ds = ogr.GetDriverByName("GeoJSON").CreateDataSource(str(source))
    layer = ds.CreateLayer("features", srs(25832), ogr.wkbUnknown)
    add_fields(layer, ROAD_FIELDS)
    polygons = polygon_rows(9)
    multi = ogr.Geometry(ogr.wkbMultiPolygon)
    multi.AddGeometry(polygons[0][2])
    multi.AddGeometry(polygons[1][2])
    # The ids ascending: GDAL reads the features of a GeoJSON file with ids in
    # the order of their ids, and that is the order kavrin-gis keeps.
    rows = roads(3, 15) + [(2000, {"name": "parcel"}, polygons[0][2]), (2001, {"name": "parcels"}, multi),
                           (2002, {"name": "z"}, z_line(300, 5)),
                           (2003, {"name": "a place"}, ogr.CreateGeometryFromWkt("POINT (512000 5403000)")),
                           (2004, {"name": "empty"}, ogr.Geometry(ogr.wkbLineString)), (2005, {"name": "none"}, None)]
    add_features(layer, rows)
    ds = None
    run = run_gis(source, result, "--width", WIDTH)
    assert run.returncode == 0 and run.stderr == "", run
    check_round_trip(source, result)
    # The "id" of each feature, kept.
    out = ogr.Open(str(result))
    assert [f.GetFID() for f in out.GetLayer(0)] == [fid for fid, _, _ in rows]


@pytest.mark.parametrize("kind", ["lines", "polygons"])
def test_flatgeobuf(tmp_path, kind):
    source, result = tmp_path / "in.fgb", tmp_path / "out.fgb"
    ds = ogr.GetDriverByName("FlatGeobuf").CreateDataSource(str(source))
    if kind == "lines":
        layer = ds.CreateLayer("roads", srs(25832), ogr.wkbLineString)
        add_fields(layer, ROAD_FIELDS)
        add_features(layer, [(None, values, g) for _, values, g in roads(4, 15)] + [(None, {"name": "none"}, None)])
    else:
        layer = ds.CreateLayer("parcels", srs(25832), ogr.wkbPolygon)
        add_fields(layer, [("name", ogr.OFTString)])
        add_features(layer, polygon_rows(10))
    ds = None
    # The format's spatial index would sort the features by where they lie,
    # which thinning may move: without it they keep the input's order.
    run = run_gis(source, result, "--width", WIDTH, "-lco", "SPATIAL_INDEX=NO")
    assert run.returncode == 0 and run.stderr == "", run
    check_round_trip(source, result)


def test_gpx(tmp_path):
    """A GPX file's routes and tracks, their points' elevations with them.
    GDAL reads a point's elevation as its Z where GPX_ELE_AS_25D is set,
    which kavrin-gis sets for its own reading."""
    source, result = tmp_path / "in.gpx", tmp_path / "out.gpx"
    width = "0.01"
    ds = ogr.GetDriverByName("GPX").CreateDataSource(str(source))

    def degrees(n, seed):
        points = walk(n, seed, start=(10.0, 50.0), step=0.02, decimals=6)
        return line_geometry([(x, y, round(200 + i * 0.5, 1)) for i, (x, y) in enumerate(points)])

    layer = ds.CreateLayer("waypoints", geom_type=ogr.wkbPoint)
    add_features(layer, [(None, {"name": "summit"}, ogr.CreateGeometryFromWkt("POINT Z (10.5 50.5 900)"))])
    layer = ds.CreateLayer("routes", geom_type=ogr.wkbLineString)
    add_features(layer, [(None, {"name": f"route {i}"}, degrees(n, i)) for i, n in enumerate((2, 50, 400))])
    layer = ds.CreateLayer("tracks", geom_type=ogr.wkbMultiLineString)
    track = ogr.Geometry(ogr.wkbMultiLineString25D)  # 25D: what the GPX driver writes elevations of
    track.AddGeometry(degrees(300, 20))
    track.AddGeometry(degrees(120, 21))
    add_features(layer, [(None, {"name": "a walk"}, track)])
    ds = None

    run = run_gis(source, result, "--width", width)
    assert run.returncode == 0 and run.stderr == "", run
    gdal.SetConfigOption("GPX_ELE_AS_25D", "YES")
    try:
        check_round_trip(source, result, width, layers=["waypoints", "routes", "tracks"])
        # GDAL's track points of the output are the kept points of its
        # tracks, written once.
        out = ogr.Open(str(result))
        feature = out.GetLayerByName("tracks").GetNextFeature()
        track = feature.GetGeometryRef()
        kept = sum(track.GetGeometryRef(i).GetPointCount() for i in range(track.GetGeometryCount()))
        assert out.GetLayerByName("track_points").GetFeatureCount() == kept
    finally:
        gdal.SetConfigOption("GPX_ELE_AS_25D", None)


def test_other_format_and_chosen_layers(tmp_path):
    """-f writes another format, --layer only the layers named, in the order
    named."""
    source, result = tmp_path / "in.gpkg", tmp_path / "out.geojson"
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(source))
    for name in ("a", "b"):
        layer = ds.CreateLayer(name, srs(25832), ogr.wkbLineString)
        add_fields(layer, ROAD_FIELDS)
        add_features(layer, [(None, values, g) for _, values, g in roads(ord(name), 5)])
    ds = None
    run = run_gis(source, result, "--width", WIDTH, "-f", "GeoJSON", "--layer", "b")
    assert run.returncode == 0 and run.stderr == "", run
    assert run.stdout.startswith("kavrin-gis: 1 layer, 8 features, ")
    assert gdal.OpenEx(str(result)).GetDriver().ShortName == "GeoJSON"
    check_round_trip(source, result, fids=False, layers=["b"])


def test_a_million_vertices(tmp_path):
    """One feature of 10^6 vertices, thinned as kavrin.thin thins it."""
    source, result = tmp_path / "in.gpkg", tmp_path / "out.gpkg"
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(source))
    layer = ds.CreateLayer("long", srs(25832), ogr.wkbLineString)
    add_features(layer, [(None, {}, line_geometry(walk(10**6, 77)))])
    ds = None
    run = run_gis(source, result, "--width", WIDTH)
    assert run.returncode == 0 and run.stderr == "", run
    assert run.stdout.startswith("kavrin-gis: 1 layer, 1 feature, 1000000 vertices read, ")
    check_round_trip(source, result)


def test_dry_run(tmp_path):
    """--dry-run: the summary of a real run, and nothing written."""
    source = tmp_path / "in.gpkg"
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(source))
    layer = ds.CreateLayer("roads", srs(25832), ogr.wkbLineString)
    add_fields(layer, ROAD_FIELDS)
    add_features(layer, roads(5, 10))
    ds = None
    real = run_gis(source, tmp_path / "out.gpkg", "--width", WIDTH)
    (tmp_path / "out.gpkg").unlink()
    for args in ([source], [source, tmp_path / "out.gpkg"]):
        dry = run_gis(*args, "--width", WIDTH, "--dry-run")
        assert dry.returncode == 0 and dry.stderr == "", dry
        assert sorted(p.name for p in tmp_path.iterdir()) == ["in.gpkg"]
        counts = real.stdout.rsplit(", ", 1)[0]
        assert dry.stdout.startswith(counts + ", ") and dry.stdout.endswith(", dry run: nothing written\n"), dry


@pytest.mark.parametrize("threads", ["1", "2", "7"])
def test_any_number_of_threads_writes_the_same(tmp_path, threads):
    source = tmp_path / "in.gpkg"
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(source))
    layer = ds.CreateLayer("roads", srs(25832), ogr.wkbLineString)
    add_fields(layer, ROAD_FIELDS)
    # Enough features for many batches in flight at once.
    add_features(layer, [(None, {"name": str(i)}, line_geometry(walk(20 + i % 50, i))) for i in range(3000)])
    ds = None
    one, many = tmp_path / "one.gpkg", tmp_path / "many.gpkg"
    assert run_gis(source, one, "--width", WIDTH, "--threads", "1").returncode == 0
    assert run_gis(source, many, "--width", WIDTH, "--threads", threads).returncode == 0
    assert read_layers(many) == read_layers(one)


@pytest.mark.parametrize("name", ["roads.gpkg", "roads.shp"])
def test_the_input_as_its_own_output(tmp_path, name):
    """Read whole before it is replaced: the same result as into a new file."""
    driver = "GPKG" if name.endswith(".gpkg") else "ESRI Shapefile"
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    for folder in ("a", "b"):
        ds = ogr.GetDriverByName(driver).CreateDataSource(str(tmp_path / folder / name))
        layer = ds.CreateLayer("roads", srs(25832), ogr.wkbLineString)
        add_fields(layer, ROAD_FIELDS)
        add_features(layer, [(None, values, g) for _, values, g in roads(6, 8)])
        ds = None
    thinned = tmp_path / ("thinned" + name[len("roads"):])
    apart = run_gis(tmp_path / "a" / name, thinned, "--width", WIDTH)
    in_place = run_gis(tmp_path / "b" / name, tmp_path / "b" / name, "--width", WIDTH)
    assert apart.returncode == 0 and in_place.returncode == 0, (apart, in_place)
    before, after = read_layers(thinned), read_layers(tmp_path / "b" / name)
    # A Shapefile's layer is named after its file.
    assert list(after.values()) == list(before.values())
    assert sorted(p.name for p in (tmp_path / "b").iterdir()) == sorted(p.name for p in (tmp_path / "a").iterdir())
