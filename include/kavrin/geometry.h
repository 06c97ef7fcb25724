// The parts of a geometry thinned so that each stays a valid part of its
// kind: the one rule that every user of libkavrin that writes geometries
// (kavrin-gis, the Python module's thin_geometry) follows, so that a line or
// ring thinned by any of them keeps the same points.
//
// Both give ascending 0-based indices and throw what Thin (kavrin/thin.h)
// throws.
//
// ThinLine, for an open line: Thin's points, except that a line of two or
// more points keeps at least its two ends. Thin drops both points of a
// two-point line that lie 1 or less apart (the command line's two-point
// rule); such a line keeps both. A line of one point keeps it.
//
// These are the rules of the Python module's thin_geometry.
//
// ThinRing, for a closed ring (its last point repeats its first): the ring
// thinned as its open line, the closing point left out, then closed again
// with it. The open line of a ring of n >= 4 points has n - 1 >= 3 points,
// of which Thin always keeps the first two and the last, so the ring keeps
// four points or more: a triangle stays the same triangle. A ring of fewer
// than four points is no valid ring to begin with; it keeps all of them
// (and is not looked at).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "kavrin/thin.h"

namespace kavrin {

std::vector<std::size_t> ThinLine(std::span<const Point> points, double width);
std::vector<std::size_t> ThinLine(std::span<const Point> points, std::string_view width);
std::vector<std::size_t> ThinLine(const StridedPoints& points, double width);
std::vector<std::size_t> ThinLine(const StridedPoints& points, std::string_view width);
std::vector<std::size_t> ThinLine(std::span<const TextPoint> points, double width);
std::vector<std::size_t> ThinLine(std::span<const TextPoint> points, std::string_view width);

std::vector<std::size_t> ThinRing(std::span<const Point> points, double width);
std::vector<std::size_t> ThinRing(std::span<const Point> points, std::string_view width);
std::vector<std::size_t> ThinRing(const StridedPoints& points, double width);
std::vector<std::size_t> ThinRing(const StridedPoints& points, std::string_view width);
std::vector<std::size_t> ThinRing(std::span<const TextPoint> points, double width);
std::vector<std::size_t> ThinRing(std::span<const TextPoint> points, std::string_view width);

}  // namespace kavrin
