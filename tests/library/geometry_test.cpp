// ThinLine and ThinRing: Thin's points, kept as a valid line or ring.
#include "kavrin/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kavrin {
namespace {

using Points = std::vector<Point>;
using Indices = std::vector<std::size_t>;

// A closed ring of n points (the last repeats the first) on a circle.
Points Circle(int n, double radius) {
  Points points;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = 2 * std::numbers::pi * i / (n - 1);
    points.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  points.push_back(points.front());
  return points;
}

// The same points as x and y columns of their records.
StridedPoints Strided(const Points& points) {
  static const Point none{};
  const Point* first = points.empty() ? &none : points.data();
  return {&first->x, sizeof(Point), &first->y, sizeof(Point), points.size()};
}

Points Square(double side) { return {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}}; }

struct PartCase {
  const char* name;
  Points points;
  const char* width;
  Indices kept;
};

const PartCase kLines[] = {
    {"no point", {}, "1", {}},
    {"one point keeps it", {{5, 5}}, "1", {0}},
    {"two points more than 1 apart: Thin's", {{0, 0}, {3, 4}}, "100", {0, 1}},
    {"two points 1 apart keep both ends, which Thin drops", {{0, 0}, {0.6, 0.8}}, "1", {0, 1}},
    {"two equal points keep both ends", {{2, 2}, {2, 2}}, "1", {0, 1}},
    {"three points: Thin's", {{0, 0}, {5, 5}, {9, 0}}, "100", {0, 1, 2}},
    {"stretch, star, counter: Thin's", {{0, 0}, {10, 0}, {20, 0.5}, {30, 0}, {40, 5}, {50, 20}, {60, 35}}, "1",
     {0, 1, 3, 4, 6}},
};

// A ring is its open line thinned, then closed: the pass never reaches the
// closing point, which comes back at the end.
const PartCase kRings[] = {
    {"a ring of three points keeps all", {{0, 0}, {1, 0}, {0, 0}}, "1", {0, 1, 2}},
    {"a square wider than the width keeps every corner", Square(10), "1", {0, 1, 2, 3, 4}},
    {"a square within the width stays a triangle", Square(1), "5", {0, 1, 3, 4}},
    {"a triangle stays the same triangle", {{0, 0}, {0.1, 0}, {0, 0.1}, {0, 0}}, "100", {0, 1, 2, 3}},
    {"a circle within the width keeps its first two points and its last two", Circle(41, 1), "10", {0, 1, 39, 40}},
    {"a circle wider than the width keeps every point", Circle(9, 100), "1", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
};

TEST(GeometryTest, LinesKeepAtLeastTheirEnds) {
  for (const PartCase& c : kLines) {
    EXPECT_EQ(ThinLine(c.points, c.width), c.kept) << c.name;
    EXPECT_EQ(ThinLine(Strided(c.points), std::stod(c.width)), c.kept) << c.name << ", strided";
  }
}

TEST(GeometryTest, RingsKeepAtLeastFourPoints) {
  for (const PartCase& c : kRings) {
    EXPECT_EQ(ThinRing(c.points, c.width), c.kept) << c.name;
    EXPECT_EQ(ThinRing(Strided(c.points), std::stod(c.width)), c.kept) << c.name << ", strided";
  }
}

TEST(GeometryTest, RefusesWhatThinRefuses) {
  const Points one = {{1, 1}};
  EXPECT_THROW(ThinLine(one, "0"), Error) << "a width of zero, even for one point";
  EXPECT_THROW(ThinRing(Square(1), "0"), Error);
  EXPECT_NO_THROW(ThinRing(Points{{0, 0}, {1, 1}, {0, 0}}, "0")) << "a ring too small to thin is not looked at";
  const Points huge = {{0, 0}, {1e39, 0}, {2, 2}};
  try {
    ThinLine(huge, "1");
    ADD_FAILURE() << "a coordinate of 1e39 thinned";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 205);
    EXPECT_EQ(e.Index(), 1);
  }
}

}  // namespace
}  // namespace kavrin
