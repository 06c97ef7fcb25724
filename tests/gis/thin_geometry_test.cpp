// ThinGeometry on each kind of geometry GDAL holds: lines and rings thinned
// by the library's rules wherever they stand, their Z and M with them,
// everything else left as it is; a part the library refuses named.
#include "gis/thin_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <ogr_geometry.h>

namespace kavrin::gis {
namespace {

// GDAL hands the new geometry over to the caller, so it goes straight into a unique_ptr. The null
// argument means no spatial reference.
std::unique_ptr<OGRGeometry> FromWkt(const std::string& wkt) {
  OGRGeometry* g = nullptr;
  EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g), OGRERR_NONE) << wkt;
  return std::unique_ptr<OGRGeometry>(g);
}

// Every coordinate to the bit, and the kind with its Z and M.
std::string Wkt(const OGRGeometry& g) {
  // The ISO variant writes Z, M or ZM after the kind, so a lost dimension shows as a difference in
  // the text. Seventeen significant digits are enough to tell any two doubles apart.
  OGRWktOptions options;
  options.variant = wkbVariantIso;
  options.round = false;
  options.precision = 17;
  return g.exportToWkt(options);
}

// A line that the channel of width 1 thins to points 0, 1, 3, 4 and 6.
constexpr char kLine[] = "0 0,10 0,20 0.5,30 0,40 5,50 20,60 35";
// The two points gone are 20 0.5, half a unit off the line from 10 0 to 30 0, and 50 20, which
// lies exactly on the line from 40 5 to 60 35.
constexpr char kKept[] = "0 0,10 0,30 0,40 5,60 35";

// A geometry before and after thinning. `read` and `kept` count the vertices of the lines and
// rings that were thinned, so they are 0 for a kind that is left alone.
struct Case {
  const char* name;
  std::string in;
  std::string out;
  std::uint64_t read, kept;
};

// Counts add up over the parts, and a ring's closing point counts as well: the polygon reads 7 + 6
// = 13 and keeps 6 + 6 = 12, as just 1 0 is dropped. A ring goes no lower than 4 points, a closed
// triangle. The compound curve holds the same points as the first line yet stays whole with counts
// of 0. A triangle is a kind of polygon in GDAL's classes, so it has to be told apart from one to
// be left alone.
const Case kCases[] = {
    {"a line", std::string("LINESTRING (") + kLine + ")", std::string("LINESTRING (") + kKept + ")", 7, 5},
    {"a line keeps its Z", "LINESTRING Z (0 0 1,10 0 2,20 0.5 3,30 0 4,40 5 5,50 20 6,60 35 7)",
     "LINESTRING Z (0 0 1,10 0 2,30 0 4,40 5 5,60 35 7)", 7, 5},
    {"a line keeps its M", "LINESTRING M (0 0 1,10 0 2,20 0.5 3,30 0 4,40 5 5,50 20 6,60 35 7)",
     "LINESTRING M (0 0 1,10 0 2,30 0 4,40 5 5,60 35 7)", 7, 5},
    {"a line keeps its Z and M", "LINESTRING ZM (0 0 1 9,10 0 2 8,20 0.5 3 7,30 0 4 6,40 5 5 5,50 20 6 4,60 35 7 3)",
     "LINESTRING ZM (0 0 1 9,10 0 2 8,30 0 4 6,40 5 5 5,60 35 7 3)", 7, 5},
    {"two points within 1 keep both ends", "LINESTRING (0 0,0.5 0.5)", "LINESTRING (0 0,0.5 0.5)", 2, 2},
    {"a polygon with a hole: each ring on its own",
     "POLYGON ((0 0,0.5 0,1 0,100 0,100 100,0 100,0 0),(10 10,10.2 10,20 10,20 20,10 20,10 10))",
     "POLYGON ((0 0,0.5 0,100 0,100 100,0 100,0 0),(10 10,10.2 10,20 10,20 20,10 20,10 10))", 13, 12},
    {"a ring within the width stays a triangle", "POLYGON ((0 0,0.1 0,0.2 0,0.2 0.2,0 0.2,0 0))",
     "POLYGON ((0 0,0.1 0,0 0.2,0 0))", 6, 4},
    {"every line of a multi-line", std::string("MULTILINESTRING ((") + kLine + "),(" + kLine + "))",
     std::string("MULTILINESTRING ((") + kKept + "),(" + kKept + "))", 14, 10},
    {"every ring of a multi-polygon", "MULTIPOLYGON (((0 0,0.1 0,0.2 0,0.2 0.2,0 0.2,0 0)),((5 5,5.1 5,5.2 5,5.2 5.2,5 5.2,5 5)))",
     "MULTIPOLYGON (((0 0,0.1 0,0 0.2,0 0)),((5 5,5.1 5,5 5.2,5 5)))", 12, 8},
    {"lines in a collection, points left alone",
     std::string("GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (") + kLine + "),GEOMETRYCOLLECTION (LINESTRING (" + kLine + ")))",
     std::string("GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (") + kKept + "),GEOMETRYCOLLECTION (LINESTRING (" + kKept + ")))",
     14, 10},
    {"a point stays", "POINT (1 2)", "POINT (1 2)", 0, 0},
    {"a multi-point stays", "MULTIPOINT ((1 2),(1.1 2),(1.2 2))", "MULTIPOINT ((1 2),(1.1 2),(1.2 2))", 0, 0},
    {"a curve stays", "CIRCULARSTRING (0 0,1 1,2 0)", "CIRCULARSTRING (0 0,1 1,2 0)", 0, 0},
    {"a compound curve stays", std::string("COMPOUNDCURVE ((") + kLine + "))", std::string("COMPOUNDCURVE ((") + kLine + "))",
     0, 0},
    {"a triangle stays", "TRIANGLE ((0 0,0.1 0,0 0.1,0 0))", "TRIANGLE ((0 0,0.1 0,0 0.1,0 0))", 0, 0},
    {"an empty line stays", "LINESTRING EMPTY", "LINESTRING EMPTY", 0, 0},
    {"an empty polygon stays", "POLYGON EMPTY", "POLYGON EMPTY", 0, 0},
};

TEST(ThinGeometryTest, ThinsLinesAndRingsWhereverTheyStand) {
  for (const Case& c : kCases) {
    const std::unique_ptr<OGRGeometry> g = FromWkt(c.in);
    ThinScratch scratch;
    // New counts for each case, so that the numbers belong to this geometry alone.
    VertexCounts counts;
    ThinGeometry(*g, "1", scratch, counts);
    // The expected text is parsed and written out again too, so both sides have the same
    // formatting and differ just where the geometries do.
    EXPECT_EQ(Wkt(*g), Wkt(*FromWkt(c.out))) << c.name;
    EXPECT_EQ(counts.read, c.read) << c.name;
    EXPECT_EQ(counts.kept, c.kept) << c.name;
  }
}

TEST(ThinGeometryTest, NamesThePartTheLibraryRefuses) {
  struct Refusal {
    const char* name;
    std::string wkt;
    std::string message;
  };
  // Parts are numbered from 1 and points from 0, and the path is read from the inside out. In the
  // last case the POINT is geometry 1 and the multi-polygon geometry 2; the bad coordinate is the
  // third point of the outer ring of its second polygon, hence "ring 1 of polygon 2 of geometry 2"
  // and point 2. In a polygon the outer ring is ring 1, so the first hole is ring 2.
  const Refusal refusals[] = {
      {"a line", "LINESTRING (0 0,1e39 0,2 2)", "the line: a coordinate of point 1 is too large for a stored real (error 205)"},
      {"a hole", "POLYGON ((0 0,9 0,9 9,0 0),(1 1,2 1,2 2,1e39 2,1 1))",
       "ring 2: a coordinate of point 3 is too large for a stored real (error 205)"},
      {"a line of a multi-line", "MULTILINESTRING ((0 0,1 1),(0 0,1 1,2 2,1e39 3))",
       "line 2: a coordinate of point 3 is too large for a stored real (error 205)"},
      {"a ring of a polygon in a collection",
       "GEOMETRYCOLLECTION (POINT (0 0),MULTIPOLYGON (((0 0,9 0,9 9,0 0)),((0 0,9 0,1e39 9,0 9,0 0))))",
       "ring 1 of polygon 2 of geometry 2: a coordinate of point 2 is too large for a stored real (error 205)"},
  };
  for (const Refusal& r : refusals) {
    const std::unique_ptr<OGRGeometry> g = FromWkt(r.wkt);
    ThinScratch scratch;
    VertexCounts counts;
    try {
      ThinGeometry(*g, "1", scratch, counts);
      ADD_FAILURE() << r.name << ": thinned";
    } catch (const BrokenGeometry& e) {
      // The whole message is compared, so a change to its wording or numbering has to be made here
      // too.
      EXPECT_EQ(std::string(e.what()), r.message) << r.name;
    }
  }
}

TEST(ThinGeometryTest, ANotANumberCoordinateIsRefused) {
  // Built point by point, so that the test doesn't depend on how a WKT parser treats a NaN. A NaN
  // compares false with any limit, so a test for too large a value doesn't catch it; it has a
  // message of its own, without an error number.
  OGRLineString line;
  line.addPoint(0, 0);
  line.addPoint(std::nan(""), 1);
  line.addPoint(2, 2);
  ThinScratch scratch;
  VertexCounts counts;
  try {
    ThinGeometry(line, "1", scratch, counts);
    ADD_FAILURE() << "a NaN thinned";
  } catch (const BrokenGeometry& e) {
    EXPECT_EQ(std::string(e.what()), "the line: point 1: not a number");
  }
}

}  // namespace
}  // namespace kavrin::gis
