"""kavrin's thinning of a polyline, exactly as the kavrin command does it.

thin(xy, width)               the indices of the points kept of one line
thin_many(lines, width, threads=0)
                              the same for many lines, on all cores
thin_geometry(geom, width)    a Shapely geometry with its lines and rings
                              thinned
Error                         what kavrin refuses (a ValueError)
"""

import numpy as _np

from ._kavrin import Error, __version__, thin, thin_many

__all__ = ["Error", "thin", "thin_many", "thin_geometry", "__version__"]


def _thin_line(coords, width):
    points = _np.asarray(coords)
    kept = thin(points, width)
    if len(kept) < 2:
        # Only two points lying within 1 of each other get here: the line
        # stays as it was.
        return points[[0, -1]]
    return points[kept]


def _thin_ring(coords, width):
    points = _np.asarray(coords)
    if len(points) < 4:
        return points
    # The open line keeps its first two points and its last, so with the
    # closing point the ring keeps at least four coordinates.
    open_line = points[:-1]
    return _np.concatenate((open_line[thin(open_line, width)], points[-1:]))


def thin_geometry(geom, width):
    """Thin the lines and rings of a Shapely geometry with kavrin's channel test.

    Each line and each ring is thinned as :func:`thin` thins it, and the
    geometry is rebuilt of the same type with the vertices kept, their
    z coordinates with them. The result is always a geometry Shapely can
    hold:

    - A LineString keeps the points :func:`thin` keeps of it. Where that
      would be fewer than two (only a line of two points lying within 1 of
      each other), the line is returned with both its ends, as it was.
    - A LinearRing, and each ring of a Polygon (its exterior and every
      interior), is thinned as its open line, the closing coordinate left
      out, and then closed again with it. The open line of a ring of n >= 4
      coordinates has n - 1 >= 3 points, of which kavrin always keeps the
      first two and the last, so the ring keeps at least four coordinates:
      a triangle stays the same triangle. A ring of fewer than four
      coordinates is returned as it is.
    - MultiLineString, MultiPolygon and GeometryCollection: each member
      thinned by these rules, in order.
    - Points and MultiPoints, having no line to thin, and every empty
      geometry are returned unchanged (the same object).

    What is kept is kavrin's decision, not a topology: as with Shapely's
    ``simplify(tolerance, preserve_topology=False)``, a thinned ring may
    cross itself or another ring where the original came close to doing so,
    and a polygon may then not be valid in the sense of ``is_valid``.

    Works with Shapely 1.8 and 2.x.

    Parameters
    ----------
    geom : shapely.geometry.base.BaseGeometry
        The geometry to thin.
    width : float or str
        The channel width, as for :func:`thin`.

    Returns
    -------
    A geometry of the same type as ``geom``.

    Raises
    ------
    kavrin.Error
        As :func:`thin` raises it for a line or ring: a value too large for
        a stored real (number 205), a coordinate that is not a number (NaN,
        infinity), or a width that is zero once stored.
    TypeError
        ``geom`` is not a Shapely geometry.

    Examples
    --------
    >>> from shapely.geometry import LineString
    >>> import kavrin
    >>> line = LineString([(0, 0), (10, 0), (20, 0.5), (30, 0), (40, 5), (50, 20), (60, 35)])
    >>> kavrin.thin_geometry(line, 1.0).wkt
    'LINESTRING (0 0, 10 0, 30 0, 40 5, 60 35)'
    """
    kind = getattr(geom, "geom_type", None)
    if kind is None or not hasattr(geom, "is_empty"):
        raise TypeError(f"geom must be a Shapely geometry, not {type(geom).__name__}")
    if geom.is_empty or kind in ("Point", "MultiPoint"):
        return geom

    from shapely import geometry

    if kind == "LineString":
        return geometry.LineString(_thin_line(geom.coords, width))
    if kind == "LinearRing":
        return geometry.LinearRing(_thin_ring(geom.coords, width))
    if kind == "Polygon":
        return geometry.Polygon(_thin_ring(geom.exterior.coords, width),
                                [_thin_ring(ring.coords, width) for ring in geom.interiors])
    collections = {
        "MultiLineString": geometry.MultiLineString,
        "MultiPolygon": geometry.MultiPolygon,
        "GeometryCollection": geometry.GeometryCollection,
    }
    if kind in collections:
        return collections[kind]([thin_geometry(member, width) for member in geom.geoms])
    raise TypeError(f"geom must be a Shapely geometry, not a {kind}")
