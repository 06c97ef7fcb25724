"""A GIS file thinned in partitions on a dask.distributed cluster.

The client reads the file with GDAL, a partition of features at a time, and
sends each partition's geometries (as WKB) to the cluster, or with
``shared=True`` only where they are in the file, which the workers then
read themselves; a worker thins them with :func:`kavrin.thin_geometry` and
sends them back; the client writes the features, in the file's order, into
the one output. So:

- every partition is independent of every other: a worker needs kavrin,
  NumPy and Shapely, and (unless shared) neither the file nor GDAL;
- the output is written once, by the client, and only the client needs to
  reach the output's folder;
- a worker that is lost takes nothing with it: the scheduler runs its
  partitions again elsewhere, and since thinning is exact and the same on
  every machine, the result is the same;
- at most ``window`` partitions are in flight, so the client's memory is
  bounded however large the file.

The same function runs in this process with ``client=None``, which is what
the cluster's result is the same as.
"""
import os
import shutil
import tempfile
import threading
import warnings
from collections import deque

import kavrin

__all__ = ["thin_file"]

def _vertices(geom):
    """The vertices of a Shapely geometry's lines and rings."""
    kind = geom.geom_type
    if kind in ("LineString", "LinearRing"):
        return len(geom.coords)
    if kind == "Polygon":
        return len(geom.exterior.coords) + sum(len(r.coords) for r in geom.interiors) if not geom.is_empty else 0
    if kind in ("MultiLineString", "MultiPolygon", "GeometryCollection"):
        return sum(_vertices(g) for g in geom.geoms)
    return 0


def _geometry_wkb(g, where):
    """What a partition carries of one geometry: (WKB, thin it?), or None
    for none. Only lines and polygons and their collections are thinned."""
    from osgeo import ogr

    if g is None:
        return None
    flat = ogr.GT_Flatten(g.GetGeometryType())
    thinned = not g.IsEmpty() and flat in (ogr.wkbLineString, ogr.wkbPolygon, ogr.wkbMultiLineString,
                                           ogr.wkbMultiPolygon, ogr.wkbGeometryCollection)
    if thinned and g.IsMeasured():
        raise ValueError(f"{where}: a measured geometry (Shapely holds no M: use kavrin-gis)")
    return bytes(g.ExportToIsoWkb()), thinned


def _thin_partition(geometries, width):
    """On a worker: each (WKB, thin it?) thinned where asked, with the
    vertices read and kept; None stays None."""
    from shapely import wkb

    out, read, kept = [], 0, 0
    for item in geometries:
        if item is None or not item[1]:
            out.append(None if item is None else item[0])
            continue
        geom = wkb.loads(item[0])
        thinned = kavrin.thin_geometry(geom, width)
        read += _vertices(geom)
        kept += _vertices(thinned)
        out.append(wkb.dumps(thinned))
    return out, read, kept


# The datasets a worker has open, by source, for the partitions it reads
# itself; a worker thread at a time uses each (GDAL's datasets are not
# shared between threads).
_open = threading.local()


def _read_partition(source, layer_name, start, count, width):
    """On a worker: features start to start + count of a layer read from the
    source itself, and thinned."""
    from osgeo import gdal

    gdal.UseExceptions()
    datasets = _open.__dict__.setdefault("datasets", {})
    if source not in datasets:
        datasets[source] = gdal.OpenEx(source, gdal.OF_VECTOR)
    layer = datasets[source].GetLayerByName(layer_name)
    layer.SetNextByIndex(start)
    geometries = []
    for _ in range(count):
        f = layer.GetNextFeature()
        geometries.append(_geometry_wkb(f.GetGeometryRef(), f"{layer_name}, feature {f.GetFID()}"))
    return _thin_partition(geometries, width)


def thin_file(source, destination, width, client=None, *, layers=None, driver=None, partition=1000, window=None,
              shared=False, progress=None):
    """Thin every line and polygon ring of a GIS file, in partitions on a cluster.

    Each LineString, MultiLineString and polygon ring (also in
    MultiPolygons and GeometryCollections) is thinned by
    :func:`kavrin.thin_geometry`, with its rules for the least a line or a
    ring keeps, and Z with the kept vertices; every other geometry, the
    layers' names, CRS and fields, and the features' fields and order are
    copied, and the feature ids where the output layer has a column for
    them. The output is written under a temporary name in its own folder and
    renamed onto ``destination`` when complete.

    For every feature of a file as GDAL's programs do, on one machine, there
    is the program kavrin-gis; this function is for files whose thinning
    outgrows one.

    Parameters
    ----------
    source, destination : str or os.PathLike
        The GIS file read and the one written.
    width : float or str
        The channel width, as for :func:`kavrin.thin`.
    client : dask.distributed.Client or None
        The cluster to thin on; None thins in this process.
    layers : list of str, optional
        The layers to thin and copy; all by default.
    driver : str, optional
        The GDAL driver of the output; the input's by default. It must
        write one file.
    partition : int
        Features a partition.
    window : int, optional
        Partitions in flight at once; twice the cluster's threads by
        default.
    shared : bool
        Whether the workers read their partitions' geometries from
        ``source`` themselves, which must then be reachable under that name
        on every worker (a shared file system) and GDAL be there: the client
        reads only the fields, and no geometry travels to a worker. By
        default the client sends each partition's geometries, and a worker
        needs neither the file nor GDAL.
    progress : callable, optional
        Called as ``progress(features_written)`` after each partition.

    Returns
    -------
    dict
        ``layers``, ``features``, ``vertices_read``, ``vertices_kept``.

    Raises
    ------
    kavrin.Error
        As :func:`kavrin.thin_geometry` raises it for a line or ring.
    ValueError
        A measured geometry (Shapely holds no M: kavrin-gis thins those),
        a layer that is not there, or a driver that writes several files.
    """
    from osgeo import gdal

    gdal.UseExceptions()
    source, destination = os.fspath(source), os.fspath(destination)
    src = gdal.OpenEx(source, gdal.OF_VECTOR)
    out_driver = gdal.GetDriverByName(driver) if driver else src.GetDriver()
    if window is None:
        window = 2 * sum(client.nthreads().values()) if client is not None else 1
    chosen = [src.GetLayerByName(n) for n in layers] if layers else [src.GetLayer(i) for i in range(src.GetLayerCount())]
    if None in chosen:
        raise ValueError(f"{source}: no layer {layers[chosen.index(None)]}")

    folder = os.path.dirname(os.path.abspath(destination))
    staging = tempfile.mkdtemp(prefix=".kavrin-dask-", dir=folder)
    summary = {"layers": 0, "features": 0, "vertices_read": 0, "vertices_kept": 0}
    try:
        written = os.path.join(staging, os.path.basename(destination))
        out = out_driver.Create(written, 0, 0, 0, gdal.GDT_Unknown)
        for layer in chosen:
            _thin_layer(layer, out, width, client, partition, window, shared, source, progress, summary)
        out = None
        made = os.listdir(staging)
        if made != [os.path.basename(destination)]:
            raise ValueError(f"{destination}: the driver {out_driver.ShortName} writes several files: {sorted(made)}")
        os.replace(written, destination)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return summary


def _thin_layer(layer, out, width, client, partition, window, shared, source, progress, summary):
    from osgeo import ogr

    defn = layer.GetLayerDefn()
    options = [f"FID={layer.GetFIDColumn()}"] if layer.GetFIDColumn() else []
    dst = out.CreateLayer(layer.GetName(), layer.GetSpatialRef(), layer.GetGeomType(), options)
    for i in range(defn.GetFieldCount()):
        dst.CreateField(defn.GetFieldDefn(i))
    keep_ids = bool(layer.GetFIDColumn()) and bool(dst.GetFIDColumn())
    name = layer.GetName()
    # Where the workers read the geometries themselves, the client reads the
    # fields alone.
    reads = shared and client is not None
    if reads:
        layer.SetIgnoredFields(["OGR_GEOMETRY"])
    read_so_far = 0

    def send(features):
        nonlocal read_so_far
        start, read_so_far = read_so_far, read_so_far + len(features)
        if reads:
            return client.submit(_read_partition, source, name, start, len(features), width, pure=False)
        geometries = [_geometry_wkb(f.GetGeometryRef(), f"{name}, feature {f.GetFID()}") for f in features]
        if client is None:
            return _thin_partition(geometries, width)
        # The partition travels in the task itself, not scattered ahead: the
        # scheduler keeps it and can run it again on another worker when one
        # is lost, where scattered data would be lost with its worker.
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", message="Large object of size")
            return client.submit(_thin_partition, geometries, width, pure=False)

    def write(features, result):
        wkbs, read, kept = result if client is None else result.result()
        for f, data in zip(features, wkbs):
            copy = ogr.Feature(dst.GetLayerDefn())
            copy.SetFrom(f)
            if data is not None:
                copy.SetGeometryDirectly(ogr.CreateGeometryFromWkb(data))
            if keep_ids:
                copy.SetFID(f.GetFID())
            dst.CreateFeature(copy)
        summary["features"] += len(features)
        summary["vertices_read"] += read
        summary["vertices_kept"] += kept
        if progress is not None:
            progress(summary["features"])

    in_flight = deque()
    transaction = out.TestCapability(ogr.ODsCTransactions)
    if transaction:
        out.StartTransaction()
    batch = []
    layer.ResetReading()
    for feature in layer:
        batch.append(feature)
        if len(batch) == partition:
            in_flight.append((batch, send(batch)))
            batch = []
            while len(in_flight) >= window:
                write(*in_flight.popleft())
    if batch:
        in_flight.append((batch, send(batch)))
    while in_flight:
        write(*in_flight.popleft())
    if transaction:
        out.CommitTransaction()
    layer.SetIgnoredFields([])
    summary["layers"] += 1
