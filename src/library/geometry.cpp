#include "kavrin/geometry.h"

#include <cstring>

namespace kavrin {

namespace {

Point PointAt(std::span<const Point> points, std::size_t i) { return points[i]; }
std::size_t CountOf(std::span<const Point> points) { return points.size(); }

Point PointAt(const StridedPoints& points, std::size_t i) {
  const auto at = [&](const void* base, std::ptrdiff_t stride) {
    double value;
    std::memcpy(&value, static_cast<const char*>(base) + static_cast<std::ptrdiff_t>(i) * stride, sizeof value);
    return value;
  };
  return {at(points.x, points.xStride), at(points.y, points.yStride)};
}
std::size_t CountOf(const StridedPoints& points) { return points.count; }

template <class Points, class Width>
std::vector<std::size_t> LineOf(const Points& points, Width width) {
  std::vector<std::size_t> kept = Thin(points, width);
  const std::size_t n = CountOf(points);
  if (n == 1) return {0};
  if (n >= 2 && kept.size() < 2) return {0, n - 1};
  return kept;
}

template <class Points, class Width>
std::vector<std::size_t> RingOf(const Points& points, Width width) {
  std::vector<std::size_t> kept = Thin(points, width);
  const std::size_t n = CountOf(points);
  if (n < 4) {
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    return all;
  }
  if (kept.size() >= 4) return kept;
  // Thin keeps the first two and the last of four or more points, so here
  // kept is {0, 1, n - 1} and the candidates lie between 2 and n - 2.
  const Point first = PointAt(points, 0);
  std::size_t farthest = 2;
  double most = -1;
  for (std::size_t i = 2; i + 1 < n; ++i) {
    const Point p = PointAt(points, i);
    const double dx = p.x - first.x, dy = p.y - first.y;
    const double squared = dx * dx + dy * dy;
    if (squared > most) {
      most = squared;
      farthest = i;
    }
  }
  return {0, 1, farthest, n - 1};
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

std::vector<std::size_t> ThinRing(std::span<const Point> points, double width) { return RingOf(points, width); }
std::vector<std::size_t> ThinRing(std::span<const Point> points, std::string_view width) {
  return RingOf(points, width);
}
std::vector<std::size_t> ThinRing(const StridedPoints& points, double width) { return RingOf(points, width); }
std::vector<std::size_t> ThinRing(const StridedPoints& points, std::string_view width) {
  return RingOf(points, width);
}

}  // namespace kavrin
