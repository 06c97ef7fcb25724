/*
 * Walks a geometry down to its lines and rings, has the library choose the vertices to keep, and
 * rewrites each curve that loses some. Collections recurse, and the name of the current place is
 * built up on the way down, so that a library error can say which part it met. The scratch arrays
 * and the counts are handed through the whole walk.
 */
#include "gis/thin_geometry.h"

#include "kavrin/geometry.h"

namespace kavrin::gis {

namespace {

enum class Kind { Line, Ring };

void ThinPart(OGRSimpleCurve& curve, Kind kind, std::string_view width, ThinScratch& s, VertexCounts& counts) {
  const int n = curve.getNumPoints();
  // An empty curve has no s.xy[0] to take the address of below.
  if (n == 0) return;
  s.xy.resize(static_cast<std::size_t>(n));
  curve.getPoints(s.xy.data());
  // The coordinates as GDAL holds them: doubles, which the library takes as
  // their shortest decimal texts.
  const StridedPoints points{&s.xy[0].x, sizeof(OGRRawPoint), &s.xy[0].y, sizeof(OGRRawPoint),
                             static_cast<std::size_t>(n)};
  const std::vector<std::size_t> kept = kind == Kind::Line ? ThinLine(points, width) : ThinRing(points, width);
  counts.read += static_cast<std::uint64_t>(n);
  counts.kept += kept.size();
  // Nothing was dropped, so the curve is left untouched.
  if (kept.size() == static_cast<std::size_t>(n)) return;

  const bool hasZ = curve.Is3D(), hasM = curve.IsMeasured();
  s.keptXY.clear();
  s.z.clear();
  s.m.clear();
  // kept holds indices into the old curve, so its Z and M must be gathered before setPoints
  // replaces the vertices.
  for (const std::size_t i : kept) {
    s.keptXY.push_back(s.xy[i]);
    if (hasZ) s.z.push_back(curve.getZ(static_cast<int>(i)));
    if (hasM) s.m.push_back(curve.getM(static_cast<int>(i)));
  }
  curve.setPoints(static_cast<int>(kept.size()), s.keptXY.data(), hasZ ? s.z.data() : nullptr,
                  hasM ? s.m.data() : nullptr);
}

std::string Numbered(const char* what, int i) { return std::string(what) + " " + std::to_string(i + 1); }

// `where` names the geometry for a message: "" for the feature's own.
void Thin(OGRGeometry& g, const std::string& where, std::string_view width, ThinScratch& s, VertexCounts& counts) {
  const auto within = [&](const std::string& part) { return where.empty() ? part : part + " of " + where; };
  const auto guarded = [&](const std::string& part, auto&& thin) {
    try {
      thin();
    } catch (const Error& e) {
      // Parts ahead of this one are already thinned and counted when this is thrown.
      throw BrokenGeometry(part + ": " + e.what());
    }
  };
  // Flattening drops the Z and M variants of a type, so a LineString with Z takes the same case as
  // one without.
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbLineString:
      guarded(where.empty() ? "the line" : where, [&] { ThinPart(*g.toLineString(), Kind::Line, width, s, counts); });
      return;
    case wkbPolygon: {
      OGRPolygon& polygon = *g.toPolygon();
      // Ring 1 is the exterior and the interiors follow: i = 2 is "ring 3", interior ring 1 to
      // GDAL. An empty polygon still gets one turn, with a null exterior.
      for (int i = 0; i < polygon.getNumInteriorRings() + 1; ++i) {
        OGRLinearRing* ring = i == 0 ? polygon.getExteriorRing() : polygon.getInteriorRing(i - 1);
        if (ring != nullptr) guarded(within(Numbered("ring", i)), [&] { ThinPart(*ring, Kind::Ring, width, s, counts); });
      }
      return;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
      OGRGeometryCollection& parts = *g.toGeometryCollection();
      const char* name = wkbFlatten(g.getGeometryType()) == wkbMultiLineString ? "line"
                         : wkbFlatten(g.getGeometryType()) == wkbMultiPolygon  ? "polygon"
                                                                               : "geometry";
      for (int i = 0; i < parts.getNumGeometries(); ++i) {
        // Names grow from the inside out: "polygon 3" here becomes "ring 2 of polygon 3" one level
        // down.
        Thin(*parts.getGeometryRef(i), within(Numbered(name, i)), width, s, counts);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

void ThinGeometry(OGRGeometry& geometry, std::string_view width, ThinScratch& scratch, VertexCounts& counts) {
  Thin(geometry, "", width, scratch, counts);
}

}  // namespace kavrin::gis
