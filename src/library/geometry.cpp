/*
 * Thins lines and closed rings on top of Thin, returning the 0-based indices of the points to
 * keep. The public overloads pass their point layout and width type to LineOf or RingOf, which add
 * what Thin alone does not promise: a line keeps its ends, and a ring keeps its closing point and
 * enough others.
 */
#include "kavrin/geometry.h"

namespace kavrin {

namespace {

template <class P>
std::size_t CountOf(std::span<const P> points) {
  return points.size();
}
std::size_t CountOf(const StridedPoints& points) { return points.count; }

template <class Points, class Width>
std::vector<std::size_t> LineOf(const Points& points, Width width) {
  // Thin runs before the short cases are settled, so a width or coordinate it refuses still throws
  // for a line of one point.
  std::vector<std::size_t> kept = Thin(points, width);
  const std::size_t n = CountOf(points);
  if (n == 1) return {0};
  // If Thin keeps fewer than two of several points, the line falls back to its two ends.
  if (n >= 2 && kept.size() < 2) return {0, n - 1};
  return kept;
}

// Needs at least one point, since the count would wrap below zero; RingOf calls it with four or
// more.
template <class P>
std::span<const P> WithoutLast(std::span<const P> points) {
  return points.first(points.size() - 1);
}
StridedPoints WithoutLast(StridedPoints points) {
  --points.count;
  return points;
}

template <class Points, class Width>
std::vector<std::size_t> RingOf(const Points& points, Width width) {
  const std::size_t n = CountOf(points);
  // A ring this short is returned whole without calling Thin, so its width and coordinates are not
  // checked.
  if (n < 4) {
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    return all;
  }
  // The open line of n - 1 >= 3 points keeps its first two and its last, so
  // with the closing point the ring keeps four or more.
  std::vector<std::size_t> kept = Thin(WithoutLast(points), width);
  // With five points, Thin sees 0 to 3 and index 4 is added here. The last point is taken as the
  // closing one without comparing it with the first.
  kept.push_back(n - 1);
  return kept;
}

}  // namespace

std::vector<std::size_t> ThinLine(std::span<const Point> points, double width) { return LineOf(points, width); }
std::vector<std::size_t> ThinLine(std::span<const Point> points, std::string_view width) {
  return LineOf(points, width);
}
std::vector<std::size_t> ThinLine(const StridedPoints& points, double width) { return LineOf(points, width); }
std::vector<std::size_t> ThinLine(const StridedPoints& points, std::string_view width) {
  return LineOf(points, width);
}

std::vector<std::size_t> ThinLine(std::span<const TextPoint> points, double width) { return LineOf(points, width); }
std::vector<std::size_t> ThinLine(std::span<const TextPoint> points, std::string_view width) {
  return LineOf(points, width);
}

std::vector<std::size_t> ThinRing(std::span<const Point> points, double width) { return RingOf(points, width); }
std::vector<std::size_t> ThinRing(std::span<const Point> points, std::string_view width) {
  return RingOf(points, width);
}
std::vector<std::size_t> ThinRing(const StridedPoints& points, double width) { return RingOf(points, width); }
std::vector<std::size_t> ThinRing(const StridedPoints& points, std::string_view width) {
  return RingOf(points, width);
}

std::vector<std::size_t> ThinRing(std::span<const TextPoint> points, double width) { return RingOf(points, width); }
std::vector<std::size_t> ThinRing(std::span<const TextPoint> points, std::string_view width) {
  return RingOf(points, width);
}

}  // namespace kavrin
