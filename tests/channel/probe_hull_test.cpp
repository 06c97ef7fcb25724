// CrossSign against exact integer arithmetic, where plain double gets the
// sign wrong or cannot tell zero; ProbeHull's extremes against every point
// it was given.
#include "channel/probe_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "channel/cross_sign.h"
#include "points/stored_real.h"

namespace kavrin {
namespace {

__extension__ using I128 = __int128;

// Points on the integer grid below 2^40 (stored values, exactly, scaled by
// 2^k): the cross product of their differences in 128-bit integers.
struct GridPoint {
  std::int64_t x, y;
};

int ExactSign(GridPoint p, GridPoint q, GridPoint r, GridPoint s) {
  const I128 cross = I128{q.x - p.x} * (s.y - r.y) - I128{q.y - p.y} * (s.x - r.x);
  return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

int SignOf(GridPoint p, GridPoint q, GridPoint r, GridPoint s, int k) {
  auto d = [k](std::int64_t v) { return std::ldexp(static_cast<double>(v), k); };
  return CrossSign(d(p.x), d(p.y), d(q.x), d(q.y), d(r.x), d(r.y), d(s.x), d(s.y));
}

int DoubleSign(double px, double py, double qx, double qy, double rx, double ry, double sx, double sy) {
  const double cross = (qx - px) * (sy - ry) - (qy - py) * (sx - rx);
  return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

constexpr std::int64_t kBig = (std::int64_t{1} << 39) - 7;

const struct {
  const char* name;
  GridPoint p, q, r, s;
} kSigns[] = {
    {"three points on one line", {0, 0}, {3, 2}, {0, 0}, {3000000, 2000000}},
    {"on one steep line, far out", {kBig, 1}, {kBig - 3, 1 + 5}, {kBig, 1}, {kBig - 3 * 100003, 1 + 5 * 100003}},
    {"a unit off a long line", {-kBig, -kBig + 1}, {kBig, kBig}, {-kBig, -kBig + 1}, {kBig - 1, kBig - 1}},
    {"the products differ in their last bits", {0, 0}, {kBig, kBig - 2}, {0, 0}, {kBig - 1, kBig - 3}},
    {"two differences of different lines, parallel", {5, 7}, {5 + kBig, 7 + 3}, {-kBig, 0}, {-kBig + 2 * kBig, 6}},
    {"a zero difference", {4, 4}, {4, 4}, {1, 2}, {3, 9}},
};

TEST(CrossSignTest, IsExactWherePlainDoubleIsNot) {
  for (const auto& c : kSigns) {
    for (const int k : {-128, -20, 0, 30, 86}) {
      EXPECT_EQ(SignOf(c.p, c.q, c.r, c.s, k), ExactSign(c.p, c.q, c.r, c.s)) << c.name << ", scaled by 2^" << k;
    }
  }
  // That plain double fails on these: one row at least goes wrong.
  int wrong = 0;
  for (const auto& c : kSigns) {
    wrong += DoubleSign(c.p.x, c.p.y, c.q.x, c.q.y, c.r.x, c.r.y, c.s.x, c.s.y) != ExactSign(c.p, c.q, c.r, c.s);
  }
  EXPECT_GT(wrong, 0);
}

TEST(CrossSignTest, RandomNearlyParallelDifferences) {
  std::mt19937_64 random(11);
  auto coordinate = [&] { return std::uniform_int_distribution<std::int64_t>(-kBig, kBig)(random); };
  for (int i = 0; i < 200000; ++i) {
    const GridPoint p{coordinate(), coordinate()}, q{coordinate(), coordinate()};
    // r to s along q - p, nudged by a few units, or exactly along it.
    const std::int64_t m = std::uniform_int_distribution<std::int64_t>(1, 4)(random);
    const GridPoint r{coordinate() / 4, coordinate() / 4};
    const std::int64_t nudge = std::uniform_int_distribution<std::int64_t>(-2, 2)(random);
    const GridPoint s{r.x + (q.x - p.x) / m + nudge, r.y + (q.y - p.y) / m};
    if (std::llabs(s.x) > kBig || std::llabs(s.y) > kBig) continue;
    ASSERT_EQ(SignOf(p, q, r, s, i % 200 - 114), ExactSign(p, q, r, s)) << i;
  }
}

// ---- ProbeHull ---------------------------------------------------------------

struct Point {
  double x, y;
};

// Point sets that make hulls of every kind: scattered, all on one line
// (exactly, with repeats, in any order), on a grid with many points on each
// side, on a convex arc, and noisy along a thin strip.
std::vector<Point> PointSet(std::mt19937_64& random, int kind, int n) {
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::vector<Point> points;
  const int dx = integer(-4, 4), dy = integer(-4, 4);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {  // as stored coordinates
      Point& p = points.back();
      p = {LoadStoredDouble(Store(static_cast<Working>(p.x))), LoadStoredDouble(Store(static_cast<Working>(p.y)))};
    }
    switch (kind) {
      case 0: points.push_back({uniform(-1, 1), uniform(-1, 1)}); break;
      case 1: {  // one line, out and back and repeated
        const int t = integer(-50, 50);
        points.push_back({3.0 + t * dx, -2.0 + t * dy});
        break;
      }
      case 2: points.push_back({static_cast<double>(integer(0, 4)), static_cast<double>(integer(0, 4))}); break;
      case 3: {
        const double a = uniform(0, 3.14);
        points.push_back({1e6 * std::cos(a), 1e6 * std::sin(a)});
        break;
      }
      default: points.push_back({i * 0.01 + 4512000, uniform(-1e-5, 1e-5) + 5678000}); break;
    }
  }
  Point& last = points.back();
  last = {LoadStoredDouble(Store(static_cast<Working>(last.x))), LoadStoredDouble(Store(static_cast<Working>(last.y)))};
  return points;
}

// Whether L(v) = cross(F - A, v) at `at` is at least (sign 1) or at most
// (sign -1) its value at every point.
bool Bounds(const std::vector<Point>& points, std::size_t count, Point a, Point f, ProbeHull::Corner at, int sign) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sign * CrossSign(a.x, a.y, f.x, f.y, points[i].x, points[i].y, at.x, at.y) < 0) return false;
  }
  return true;
}

TEST(ProbeHullTest, ItsExtremesBoundEveryPointAdded) {
  std::mt19937_64 random(5);
  for (int round = 0; round < 400; ++round) {
    const int kind = round % 5;
    const std::vector<Point> points = PointSet(random, kind, 60);
    ProbeHull hull;
    for (std::size_t i = 0; i < points.size(); ++i) {
      hull.Add(points[i].x, points[i].y);
      ASSERT_LE(hull.Size(), static_cast<std::ptrdiff_t>(i) + 1);
      // Lines of every direction, through the points or not.
      for (int line = 0; line < 4; ++line) {
        const Point a = points[std::uniform_int_distribution<std::size_t>(0, i)(random)];
        const Point f = line < 2 ? points[std::uniform_int_distribution<std::size_t>(0, i)(random)]
                                 : Point{a.x + std::uniform_real_distribution<double>(-1, 1)(random), a.y + 1e-9 * line};
        const ProbeHull::Extremes e = hull.Extreme(a.x, a.y, f.x, f.y);
        ASSERT_TRUE(Bounds(points, i + 1, a, f, e.top, 1) || Bounds(points, i + 1, a, f, e.bottom, 1))
            << "kind " << kind << ", " << i + 1 << " points: nothing above the greatest";
        ASSERT_TRUE(Bounds(points, i + 1, a, f, e.top, -1) || Bounds(points, i + 1, a, f, e.bottom, -1))
            << "kind " << kind << ", " << i + 1 << " points: nothing below the least";
      }
    }
  }
}

TEST(ProbeHullTest, KeepsOnlyCorners) {
  const struct {
    const char* name;
    std::vector<Point> points;
    std::ptrdiff_t corners;
  } cases[] = {
      {"one point, again", {{1, 1}, {1, 1}}, 1},
      {"a line, out and back", {{0, 0}, {3, 2}, {-3, -2}, {6, 4}, {1.5, 1}}, 2},
      {"a square and its inside", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {1, 3}}, 4},
      {"points on the sides of a square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {4, 2}, {2, 4}, {0, 2}}, 4},
      {"a side extended along its line", {{0, 0}, {4, 0}, {4, 4}, {8, 0}}, 3},
      {"a grid", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, 4},
  };
  for (const auto& c : cases) {
    ProbeHull hull;
    for (const Point& p : c.points) hull.Add(p.x, p.y);
    EXPECT_EQ(hull.Size(), c.corners) << c.name;
  }
}

}  // namespace
}  // namespace kavrin
