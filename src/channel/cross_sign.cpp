#include "channel/cross_sign.h"

#include <array>

namespace kavrin {

namespace {

// Knuth's and Dekker's error-free transformations: a rounded result and the
// exact rest, so that x + y is exactly the sum, difference or product. They
// need round to nearest in plain double, no contraction into fused
// operations (the build forbids it) and no overflow (the values here stay
// far below it); the products' rests are exact because no operand comes
// near the denormals.
struct Split {
  double x, y;
};

Split TwoSum(double a, double b) {
  const double x = a + b;
  const double bVirtual = x - a;
  const double aVirtual = x - bVirtual;
  return {x, (a - aVirtual) + (b - bVirtual)};
}

Split TwoDiff(double a, double b) {
  const double x = a - b;
  const double bVirtual = a - x;
  const double aVirtual = x + bVirtual;
  return {x, (a - aVirtual) + (bVirtual - b)};
}

// a as two halves of 26 and 27 bits, whose products are exact.
Split Halves(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double high = c - (c - a);
  return {high, a - high};
}

Split TwoProduct(double a, double b) {
  const double x = a * b;
  const Split ah = Halves(a), bh = Halves(b);
  const double err1 = x - ah.x * bh.x;
  const double err2 = err1 - ah.y * bh.x;
  const double err3 = err2 - ah.x * bh.y;
  return {x, ah.y * bh.y - err3};
}

// A sum of doubles kept exactly as non-overlapping components of growing
// magnitude (Shewchuk's expansion), zeros dropped: its sign is the sign of
// its largest component.
class Expansion {
 public:
  void Add(double b) {
    std::size_t kept = 0;
    double q = b;
    for (std::size_t i = 0; i < size_; ++i) {
      const Split s = TwoSum(q, parts_[i]);
      q = s.x;
      if (s.y != 0) parts_[kept++] = s.y;
    }
    if (q != 0) parts_[kept++] = q;
    size_ = kept;
  }
  int Sign() const {
    if (size_ == 0) return 0;
    return parts_[size_ - 1] > 0 ? 1 : -1;
  }

 private:
  // 16 products' halves at most, each adding one component.
  std::array<double, 16> parts_;
  std::size_t size_ = 0;
};

}  // namespace

// The four differences exactly, each as two doubles; the cross product then
// as the sum of the sixteen exact halves of their products.
int ExactCrossSign(double px, double py, double qx, double qy, double rx, double ry, double sx, double sy) {
  const Split ux = TwoDiff(qx, px), uy = TwoDiff(qy, py), vx = TwoDiff(sx, rx), vy = TwoDiff(sy, ry);
  Expansion cross;
  const auto add = [&](double a, double b, bool negated) {
    if (a == 0 || b == 0) return;
    const Split p = TwoProduct(a, b);
    cross.Add(negated ? -p.x : p.x);
    cross.Add(negated ? -p.y : p.y);
  };
  for (const double a : {ux.x, ux.y}) {
    for (const double b : {vy.x, vy.y}) add(a, b, false);
  }
  for (const double a : {uy.x, uy.y}) {
    for (const double b : {vx.x, vx.y}) add(a, b, true);
  }
  return cross.Sign();
}

}  // namespace kavrin
