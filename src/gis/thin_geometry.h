// A GDAL geometry thinned in place by the library's ThinLine and ThinRing:
// every LineString, every ring of every Polygon, and those inside
// MultiLineStrings, MultiPolygons and GeometryCollections (at any depth).
// Every other geometry (points, curves, triangles, surfaces) and every empty
// part stays as it is. A kept vertex keeps its Z and M.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ogr_geometry.h>

namespace kavrin::gis {

struct VertexCounts {
  std::uint64_t read = 0, kept = 0;
};

// A part the library refused: what it said, with the part named ("ring 2 of
// polygon 3: point 17: not a number").
class BrokenGeometry : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arrays one thread reuses from part to part.
struct ThinScratch {
  std::vector<OGRRawPoint> xy, keptXY;
  std::vector<double> z, m;
};

// `width` is the width's text, taken as kavrin takes its width argument.
// Counts the vertices of the lines and rings it thinned.
void ThinGeometry(OGRGeometry& geometry, std::string_view width, ThinScratch& scratch, VertexCounts& counts);

}  // namespace kavrin::gis
