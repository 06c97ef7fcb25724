#include "kavrin/thin.h"

#include <cmath>
#include <cstring>
#include <string>

#include "channel/channel_walk.h"
#include "points/number_text.h"

namespace kavrin {

namespace {

// The points as the pass reads them, X[1..n] and Y[1..n]: slot 0 is unused,
// as in the command line's store.
struct StoredLine {
  explicit StoredLine(std::size_t n) {
    X.reserve(n + 1);
    Y.reserve(n + 1);
    X.emplace_back();
    Y.emplace_back();
  }
  std::ptrdiff_t PointCount() const { return static_cast<std::ptrdiff_t>(X.size()) - 1; }
  std::vector<StoredReal> X, Y;
};

std::string PointName(std::size_t index) { return "point " + std::to_string(index); }

Error TooLarge(std::ptrdiff_t index, const std::string& what) {
  return Error(Error::Cause::TooLarge, index, what + " is too large for a stored real (error 205)");
}

StoredReal StoreCoordinate(double value, std::size_t index) {
  if (!std::isfinite(value)) [[unlikely]] {
    throw Error(Error::Cause::NotANumber, static_cast<std::ptrdiff_t>(index), PointName(index) + ": not a number");
  }
  try {
    return StoreShortestText(value, where::StorePointValue);
  } catch (const FatalError&) {
    throw TooLarge(static_cast<std::ptrdiff_t>(index), "a coordinate of " + PointName(index));
  }
}

StoredReal StoreCoordinate(std::string_view text, std::size_t index) {
  const ParsedNumber parsed = ParseNumber(text);
  if (!parsed.ok) {
    throw Error(Error::Cause::NotANumber, static_cast<std::ptrdiff_t>(index),
                PointName(index) + ": \"" + std::string(text) + "\" is not a number");
  }
  try {
    return Store(parsed.value, where::StorePointValue);
  } catch (const FatalError&) {
    throw TooLarge(static_cast<std::ptrdiff_t>(index), "a coordinate of " + PointName(index));
  }
}

// The width as the command line stores its argument; refused where the
// command line refuses to thin.
template <class Stores>
StoredReal UsableWidth(Stores stores) {
  StoredReal width;
  try {
    width = stores();
  } catch (const FatalError&) {
    throw TooLarge(-1, "the width");
  }
  if (width == StoredReal()) throw Error(Error::Cause::NoWidth, -1, "the width is zero once stored");
  return width;
}

StoredReal UsableWidth(double width) {
  // A NaN or an infinity writes no number: as a width argument that is not
  // a number, it stores as 0.
  return UsableWidth([&] { return std::isfinite(width) ? StoreShortestText(width, where::StoreWidth) : StoredReal(); });
}

StoredReal UsableWidth(std::string_view width) {
  return UsableWidth([&] { return StoreWidth(width); });
}

// Collects the kept points as 0-based indices, and remembers the probe under
// test, which names the point when a distance is too large.
class IndexMarks {
 public:
  explicit IndexMarks(std::vector<std::size_t>& kept) : kept_(kept) {}
  void Probe(std::ptrdiff_t probe) { probe_ = probe; }
  void ProbesInside(std::ptrdiff_t) {}
  void Kept(std::ptrdiff_t index, KeptBy) { kept_.push_back(static_cast<std::size_t>(index - 1)); }
  std::ptrdiff_t LastProbe() const { return probe_; }

 private:
  std::vector<std::size_t>& kept_;
  std::ptrdiff_t probe_ = 0;
};

std::vector<std::size_t> ThinStored(const StoredLine& line, StoredReal width) {
  std::vector<std::size_t> kept;
  IndexMarks marks(kept);
  try {
    KeepPoints(line.X.data(), line.Y.data(), line.PointCount(), width, marks);
  } catch (const FatalError& e) {
    if (e.Where() == where::StoreTwoPointLength) throw TooLarge(1, "the distance of the two points");
    const std::ptrdiff_t probe = marks.LastProbe() - 1;
    throw TooLarge(probe, "the distance of " + PointName(static_cast<std::size_t>(probe)) + " from its channel's line");
  }
  return kept;
}

// The points 0 to count - 1 as `coordinates(i)` gives them, as doubles or
// as text; the width first, as the command line stores it before it reads.
template <class Coordinates, class Width>
std::vector<std::size_t> ThinEach(std::size_t count, Coordinates coordinates, Width width) {
  const StoredReal stored = UsableWidth(width);
  StoredLine line(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [x, y] = coordinates(i);
    line.X.push_back(StoreCoordinate(x, i));
    line.Y.push_back(StoreCoordinate(y, i));
  }
  return ThinStored(line, stored);
}

template <class Width>
std::vector<std::size_t> ThinPoints(std::span<const Point> points, Width width) {
  return ThinEach(points.size(), [&](std::size_t i) { return points[i]; }, width);
}

template <class Width>
std::vector<std::size_t> ThinPoints(std::span<const TextPoint> points, Width width) {
  return ThinEach(points.size(), [&](std::size_t i) { return points[i]; }, width);
}

double DoubleAt(const void* base, std::ptrdiff_t stride, std::size_t i) {
  double value;
  std::memcpy(&value, static_cast<const char*>(base) + static_cast<std::ptrdiff_t>(i) * stride, sizeof value);
  return value;
}

template <class Width>
std::vector<std::size_t> ThinPoints(const StridedPoints& points, Width width) {
  return ThinEach(
      points.count,
      [&](std::size_t i) { return Point{DoubleAt(points.x, points.xStride, i), DoubleAt(points.y, points.yStride, i)}; },
      width);
}

}  // namespace

std::vector<std::size_t> Thin(std::span<const Point> points, double width) { return ThinPoints(points, width); }
std::vector<std::size_t> Thin(std::span<const Point> points, std::string_view width) {
  return ThinPoints(points, width);
}
std::vector<std::size_t> Thin(const StridedPoints& points, double width) { return ThinPoints(points, width); }
std::vector<std::size_t> Thin(const StridedPoints& points, std::string_view width) {
  return ThinPoints(points, width);
}
std::vector<std::size_t> Thin(std::span<const TextPoint> points, double width) { return ThinPoints(points, width); }
std::vector<std::size_t> Thin(std::span<const TextPoint> points, std::string_view width) {
  return ThinPoints(points, width);
}

}  // namespace kavrin
