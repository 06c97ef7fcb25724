// Whether every probe of an iteration lies inside its channel, decided for
// all of them at once when that is certain: then none needs testing.
//
// The pass keeps the float end when every probe J has LineDistance(A, F, J)
// <= width. The true distance D(J) = |cross(F - A, J - F)| / |AF| is the
// absolute value of a linear function of J, so over the probes it is
// greatest at a corner of their convex hull. The stored distance lies above
// it by at most H(|FJ|), a bound that grows with |FJ| (docs/distance-filter.md
// has each step):
//
//   d <= (D + H(f)) (1 + 2^-38),
//   H(f) = (sqrt(2^-39 f g) + 2^-40 g) (1 + 2^-12),   g = f^2 / a + a + 3 f,
//
// with f = |FJ| and a = |AF|. It is DistanceFilter's bound without its
// guards on f: for a probe near F the rounding of negCos can grow large,
// but f times it cannot (the 2^-40 g term), and a probe on F gives 0. So
// with Dmax the greatest D of the hull's corners and fmax at least every
// probe's f (the farthest corner of the probes' bounding box from F),
// Dmax + H(fmax) below the width puts every probe inside: `AllInside`.
//
// Guards, outside which the probes are tested one by one, so that no store
// of the exact computation can reach 2^127 (error 205): a and fmax at most
// 2^125 for lenAF and lenFJ; and a at most 2^163 times the smallest step of
// the channel's coordinates, which bounds a / f for every probe whose lenFJ
// is not zero and so keeps negCos below 2^126 (f / a cannot grow so large
// where the bound lies below the width, nor can the distance). Where they
// hold no probe can stop the run, and the pass may skip them all.
//
// The hull is exact (ProbeHull), so its corners are the true extremes. D of
// a corner is estimated in double as DistanceFilter does, within 2^-50
// (D + fmax); H is computed in double with a factor 5/4, whose margin of
// H / 4 covers that, the (1 + 2^-38), the roundings of H and of the final
// comparison many times over (H >= 2^-19 fmax, and the comparison rounds
// 2^-53 of the width, which is at most 2 fmax wherever the sum comes near
// it).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "channel/probe_hull.h"
#include "points/stored_real.h"

namespace kavrin {

class HullFilter {
 public:
  // Fewer probes are tested as quickly as the hull is kept.
  static constexpr std::ptrdiff_t MinProbes = 16;

  // The points X[1..], Y[1..] of the pass and its width.
  HullFilter(const StoredReal* X, const StoredReal* Y, StoredReal width)
      : X_(X), Y_(Y), width_(LoadStoredDouble(width)) {}

  // True only when every probe from anchor + 1 to floatEnd - 1 certainly
  // has LineDistance(anchor, floatEnd, probe) <= width, and none can raise
  // an error. Called with the anchor and float end of each iteration in
  // turn: the hull grows with the channel and starts afresh with a new
  // anchor.
  bool AllInside(std::ptrdiff_t anchor, std::ptrdiff_t floatEnd) {
    if (floatEnd - 1 - anchor < MinProbes || !(width_ > 0)) return false;
    if (anchor != anchor_) Restart(anchor);
    while (added_ < floatEnd - 1) Add(++added_);

    const double xa = At(X_, anchor), ya = At(Y_, anchor), xf = At(X_, floatEnd), yf = At(Y_, floatEnd);
    const double ux = xf - xa, uy = yf - ya;
    const double a = std::sqrt(ux * ux + uy * uy);
    const double dx = std::max(std::fabs(xf - minX_), std::fabs(xf - maxX_));
    const double dy = std::max(std::fabs(yf - minY_), std::fabs(yf - maxY_));
    const double fmax = std::sqrt(dx * dx + dy * dy);
    const double finest = std::max(std::min(finest_, std::min(Step(xf), Step(yf))), 0x1p-128);
    if (!(a > 0 && a <= 0x1p125 && fmax <= 0x1p125 && a <= 0x1p163 * finest)) return false;

    const ProbeHull::Extremes extremes = hull_.Extreme(xa, ya, xf, yf);
    const double inverseA = 1 / a;
    const auto distance = [&](ProbeHull::Corner c) {
      return std::fabs(ux * (c.y - yf) - uy * (c.x - xf)) * inverseA;
    };
    const double dmax = std::max(distance(extremes.top), distance(extremes.bottom));
    const double g = fmax * fmax * inverseA + a + 3 * fmax;
    const double h = std::sqrt(0x1p-39 * fmax * g) + 0x1p-40 * g;
    return dmax + 1.25 * h < width_;
  }

 private:
  static double At(const StoredReal* v, std::ptrdiff_t i) { return LoadStoredDouble(v[i]); }

  // The step of a stored value's 40-bit significand: 2^(e - 39) for
  // 2^e <= |v| < 2^(e + 1); for 0, none. Two stored values that differ
  // differ by at least the smaller step of the two (or, one being 0, by the
  // other's magnitude), so two points that differ lie at least the smallest
  // step of their coordinates apart.
  static double Step(double v) {
    if (v == 0) return std::numeric_limits<double>::infinity();
    const std::uint64_t exponent = std::bit_cast<std::uint64_t>(v) & 0x7ff0000000000000;
    return std::bit_cast<double>(exponent - (std::uint64_t{39} << 52));
  }

  void Restart(std::ptrdiff_t anchor) {
    hull_.Clear();
    anchor_ = anchor;
    added_ = anchor;
    minX_ = minY_ = std::numeric_limits<double>::infinity();
    maxX_ = maxY_ = -std::numeric_limits<double>::infinity();
    finest_ = std::numeric_limits<double>::infinity();
  }

  void Add(std::ptrdiff_t probe) {
    const double x = At(X_, probe), y = At(Y_, probe);
    hull_.Add(x, y);
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
    finest_ = std::min(finest_, std::min(Step(x), Step(y)));
  }

  const StoredReal* X_;
  const StoredReal* Y_;
  double width_;
  ProbeHull hull_;
  std::ptrdiff_t anchor_ = -1;
  std::ptrdiff_t added_ = 0;  // the probes anchor_ + 1 to added_ are in the hull
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;  // their bounding box
  double finest_ = 0;  // the smallest step of their coordinates
};

}  // namespace kavrin
