#include "channel/probe_hull.h"

#include "channel/cross_sign.h"

namespace kavrin {

void ProbeHull::Clear() {
  nodes_.clear();
  free_.clear();
  size_ = 0;
  last_ = top_ = bottom_ = -1;
}

std::ptrdiff_t ProbeHull::NewNode(double x, double y) {
  if (!free_.empty()) {
    const std::ptrdiff_t i = free_.back();
    free_.pop_back();
    nodes_[static_cast<std::size_t>(i)] = {x, y, -1, -1, false};
    return i;
  }
  nodes_.push_back({x, y, -1, -1, false});
  return static_cast<std::ptrdiff_t>(nodes_.size() - 1);
}

int ProbeHull::Turn(std::ptrdiff_t a, std::ptrdiff_t b, double x, double y) const {
  const Node& na = nodes_[static_cast<std::size_t>(a)];
  const Node& nb = nodes_[static_cast<std::size_t>(b)];
  return CrossSign(na.x, na.y, nb.x, nb.y, na.x, na.y, x, y);
}

void ProbeHull::Add(double x, double y) {
  if (size_ == 0) {
    last_ = top_ = bottom_ = NewNode(x, y);
    Node& n = nodes_.back();
    n.previous = n.next = last_;
    size_ = 1;
    return;
  }
  if (size_ <= 2) {
    AddToSegment(x, y);
  } else {
    AddToPolygon(x, y);
  }
}

// One or two corners: the point joins their line, or makes a triangle.
void ProbeHull::AddToSegment(double x, double y) {
  const std::ptrdiff_t a = last_;
  Node& na = nodes_[static_cast<std::size_t>(a)];
  if (size_ == 1) {
    if (na.x == x && na.y == y) return;
    const std::ptrdiff_t b = NewNode(x, y);
    Node& first = nodes_[static_cast<std::size_t>(a)];
    Node& second = nodes_[static_cast<std::size_t>(b)];
    first.previous = first.next = b;
    second.previous = second.next = a;
    size_ = 2;
    last_ = b;
    return;
  }
  const std::ptrdiff_t b = na.next;
  const int turn = Turn(a, b, x, y);
  if (turn == 0) {
    // On their line, which orders points as (x, y) does: beyond an end it
    // takes that end's place, between them it is no corner.
    const auto before = [&](double px, double py, const Node& n) { return px < n.x || (px == n.x && py < n.y); };
    Node& nb = nodes_[static_cast<std::size_t>(b)];
    Node& low = before(na.x, na.y, nb) ? na : nb;
    Node& high = &low == &na ? nb : na;
    if (before(x, y, low)) {
      low.x = x;
      low.y = y;
    } else if (before(high.x, high.y, Node{x, y, 0, 0, false})) {
      high.x = x;
      high.y = y;
    }
    return;
  }
  // A triangle, counter-clockwise: a, b, p when p lies left of a to b.
  const std::ptrdiff_t p = NewNode(x, y);
  const std::ptrdiff_t first = turn > 0 ? a : b, second = turn > 0 ? b : a;
  Node& n1 = nodes_[static_cast<std::size_t>(first)];
  Node& n2 = nodes_[static_cast<std::size_t>(second)];
  Node& np = nodes_[static_cast<std::size_t>(p)];
  n1.next = second;
  n2.previous = first;
  n2.next = p;
  np.previous = second;
  np.next = first;
  n1.previous = p;
  size_ = 3;
  last_ = p;
}

// A strictly convex polygon of three corners or more. The point is outside
// when it lies strictly right of some side (the sides run
// counter-clockwise); those sides form one chain, whose inner corners the
// point replaces. A corner next to the chain that comes to lie on the line
// from its neighbour to the point is no corner any more either.
void ProbeHull::AddToPolygon(double x, double y) {
  auto at = [&](std::ptrdiff_t i) -> Node& { return nodes_[static_cast<std::size_t>(i)]; };
  auto sees = [&](std::ptrdiff_t from) { return Turn(from, at(from).next, x, y) < 0; };

  // A new probe mostly lies near the last one: the sides at the last corner
  // first, then all of them.
  std::ptrdiff_t start = -1;
  if (sees(last_)) {
    start = last_;
  } else if (sees(at(last_).previous)) {
    start = at(last_).previous;
  } else {
    std::ptrdiff_t v = at(last_).next;
    for (std::ptrdiff_t i = 0; i < size_; ++i, v = at(v).next) {
      if (sees(v)) {
        start = v;
        break;
      }
    }
    if (start < 0) return;  // inside, or on a side
  }
  std::ptrdiff_t end = at(start).next;
  while (sees(at(start).previous)) start = at(start).previous;
  while (sees(end)) end = at(end).next;
  if (Turn(at(start).previous, start, x, y) == 0) start = at(start).previous;
  if (Turn(end, at(end).next, x, y) == 0) end = at(end).next;

  for (std::ptrdiff_t v = at(start).next; v != end; v = at(v).next) {
    at(v).removed = true;
    free_.push_back(v);
    --size_;
  }
  if (at(top_).removed) top_ = end;
  if (at(bottom_).removed) bottom_ = end;
  const std::ptrdiff_t p = NewNode(x, y);
  at(p).previous = start;
  at(p).next = end;
  at(start).next = p;
  at(end).previous = p;
  ++size_;
  last_ = p;
}

std::ptrdiff_t ProbeHull::Climb(std::ptrdiff_t from, int sign, double ax, double ay, double fx, double fy) const {
  auto at = [&](std::ptrdiff_t i) -> const Node& { return nodes_[static_cast<std::size_t>(i)]; };
  // The sign of L(w) - L(v), times `sign`: whether w lies higher.
  auto rises = [&](std::ptrdiff_t v, std::ptrdiff_t w) {
    return sign * CrossSign(ax, ay, fx, fy, at(v).x, at(v).y, at(w).x, at(w).y) > 0;
  };
  std::ptrdiff_t v = from;
  for (;;) {
    if (rises(v, at(v).next)) {
      v = at(v).next;
    } else if (rises(v, at(v).previous)) {
      v = at(v).previous;
    } else {
      return v;
    }
  }
}

ProbeHull::Extremes ProbeHull::Extreme(double ax, double ay, double fx, double fy) {
  auto corner = [&](std::ptrdiff_t i) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    return Corner{n.x, n.y};
  };
  if (size_ <= 2) {
    // A point or a segment: both ends are taken, whichever is higher.
    const std::ptrdiff_t other = nodes_[static_cast<std::size_t>(last_)].next;
    return {corner(last_), corner(other)};
  }
  top_ = Climb(top_, 1, ax, ay, fx, fy);
  bottom_ = Climb(bottom_, -1, ax, ay, fx, fy);
  return {corner(top_), corner(bottom_)};
}

}  // namespace kavrin
