"""A GIS file thinned in partitions on a dask.distributed cluster.

The client reads the file with GDAL, a partition of features at a time, and
sends each partition's geometries (as WKB) to the cluster; a worker thins
them with :func:`kavrin.thin_geometry` and sends them back; the client
writes the features, in the file's order, into the one output. So:

- every partition is independent of every other: a worker needs kavrin,
  NumPy and Shapely, and neither the file nor GDAL;
- the output is written once, by the client, and only the client needs to
  reach the file and the output's folder;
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


def _thin_partition(wkbs, width):
    """On a worker: each WKB thinned (None stays None), with the vertices
    read and kept."""
    from shapely import wkb

    out, read, kept = [], 0, 0
    for data in wkbs:
        if data is None:
            out.append(None)
            continue
        geom = wkb.loads(data)
        thinned = kavrin.thin_geometry(geom, width)
        read += _vertices(geom)
        kept += _vertices(thinned)
        out.append(wkb.dumps(thinned))
    return out, read, kept


def thin_file(source, destination, width, client=None, *, layers=None, driver=None, partition=1000, window=None,
              progress=None):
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
            _thin_layer(layer, out, width, client, partition, window, progress, summary)
        out = None
        made = os.listdir(staging)
        if made != [os.path.basename(destination)]:
            raise ValueError(f"{destination}: the driver {out_driver.ShortName} writes several files: {sorted(made)}")
        os.replace(written, destination)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return summary


def _thin_layer(layer, out, width, client, partition, window, progress, summary):
    from osgeo import ogr

    defn = layer.GetLayerDefn()
    options = [f"FID={layer.GetFIDColumn()}"] if layer.GetFIDColumn() else []
    dst = out.CreateLayer(layer.GetName(), layer.GetSpatialRef(), layer.GetGeomType(), options)
    for i in range(defn.GetFieldCount()):
        dst.CreateField(defn.GetFieldDefn(i))
    keep_ids = bool(layer.GetFIDColumn()) and bool(dst.GetFIDColumn())
    # The geometries a worker thins; every other one is written as it was read.
    thinned = {ogr.wkbLineString, ogr.wkbPolygon, ogr.wkbMultiLineString, ogr.wkbMultiPolygon, ogr.wkbGeometryCollection}

    def send(features):
        wkbs = []
        for f in features:
            g = f.GetGeometryRef()
            if g is None or g.IsEmpty() or ogr.GT_Flatten(g.GetGeometryType()) not in thinned:
                wkbs.append(None)
                continue
            if g.IsMeasured():
                raise ValueError(f"{layer.GetName()}, feature {f.GetFID()}: a measured geometry (use kavrin-gis)")
            wkbs.append(bytes(g.ExportToIsoWkb()))
        if client is None:
            return _thin_partition(wkbs, width)
        # The partition travels in the task itself, not scattered ahead: the
        # scheduler keeps it and can run it again on another worker when one
        # is lost, where scattered data would be lost with its worker.
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", message="Large object of size")
            return client.submit(_thin_partition, wkbs, width, pure=False)

    def write(features, result):
        wkbs, read, kept = result if client is None else result.result()
        for f, data in zip(features, wkbs):
            copy = ogr.Feature(dst.GetLayerDefn())
            copy.SetFrom(f)
            if data is not None:
                copy.SetGeometry(ogr.CreateGeometryFromWkb(data))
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
    summary["layers"] += 1

