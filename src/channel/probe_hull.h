// The convex hull of the probes of a channel, grown one probe at a time: the
// points from the anchor's next up to the float end's previous one.
#pragma once

#include <cstddef>
#include <vector>

namespace kavrin {

// Its corners, counter-clockwise, each a corner in the strict sense (no
// three on one line), every decision taken with the exact CrossSign: a
// point on the hull's boundary or inside it is dropped, and a corner that a
// new point leaves inside or on a side is removed. So the hull of the points
// added since Clear is exactly the corners'. Fewer than three points on one
// line are kept as one or two corners (the ends of their segment).
class ProbeHull {
 public:
  struct Corner {
    double x, y;
  };

  void Clear();
  void Add(double x, double y);
  std::ptrdiff_t Size() const { return size_; }

  // The corners where the linear function L(v) = cross(F - A, v) is
  // greatest and least (of one or two corners, both), so that L over the
  // whole hull lies between its values there. Found by walking from those
  // of the last call: L rises along the corners of a strictly convex polygon
  // up to its greatest value and falls after it, so a walk that only ever
  // rises ends there; and the line of a channel turns little from one float
  // end to the next.
  struct Extremes {
    Corner top, bottom;
  };
  Extremes Extreme(double ax, double ay, double fx, double fy);

 private:
  struct Node {
    double x, y;
    std::ptrdiff_t previous, next;
    bool removed;
  };

  std::ptrdiff_t NewNode(double x, double y);
  void AddToSegment(double x, double y);
  void AddToPolygon(double x, double y);
  // The sign of (b - a) x (p - a) for the nodes a, b.
  int Turn(std::ptrdiff_t a, std::ptrdiff_t b, double x, double y) const;
  // The corner reached from `from` by walking while L rises (sign 1) or
  // falls (sign -1).
  std::ptrdiff_t Climb(std::ptrdiff_t from, int sign, double ax, double ay, double fx, double fy) const;

  std::vector<Node> nodes_;
  std::vector<std::ptrdiff_t> free_;  // removed nodes, to be used again
  std::ptrdiff_t size_ = 0;
  std::ptrdiff_t last_ = -1;  // the corner added last, where the next search starts
  std::ptrdiff_t top_ = -1, bottom_ = -1;
};

}  // namespace kavrin
