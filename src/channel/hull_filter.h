// Whether every probe of an iteration lies inside its channel, decided for
// all of them at once when that is certain: then none needs testing.
//
// The pass keeps the float end F when every probe J has LineDistance(A, F,
// J) <= width. The stored distance lies above the true one, D(J) = |n (J -
// A)| for the unit normal n of the line A-F, by at most H(|FJ|), a bound
// that grows with |FJ| (docs/distance-filter.md has each step):
//
//   d <= (D + H(f)) (1 + 2^-38),
//   H(f) = (sqrt(2^-39 f g) + 2^-40 g) (1 + 2^-12),   g = f^2 / a + a + 3 f,
//
// with f = |FJ| and a = |AF|. It is DistanceFilter's bound without its
// guards on f: for a probe near F the rounding of negCos can grow large,
// but f times it cannot (the 2^-40 g term), and a probe on F gives 0. So if
// Dmax >= every probe's D and fmax >= every probe's f (the farthest corner
// of the probes' bounding box from F), Dmax + H(fmax) below the width puts
// every probe inside. Dmax comes from one of three bounds, the cheapest that
// suffices:
//
//   - A look at the probes: D is the absolute value of a linear function of
//     J, greatest at a corner of the probes' convex hull (ProbeHull, exact),
//     so the corners where n (J - A) is greatest and least give Dmax; the
//     probes not yet in the hull are measured one by one.
//   - Since the last look, with normal q and G >= |q (J - A)| for every
//     probe (the look's value, then each new probe's): |n (J - A)| <= G +
//     |n -+ q| |J - A|, |J - A| at most the box's farthest corner from A.
//   - Between two such checks, while the float end has moved δ in all
//     (its steps' |dx| + |dy| added up) from where a check found the
//     channel held: a, fmax and the farthest probe from A change by δ at
//     most, n turns by at most 2 δ / a, and the new probes are the float
//     ends passed. One check made with δ = Δ then holds for every
//     iteration until the float end has moved Δ, with only the new probes'
//     G and the finest step to follow: a few instructions an iteration.
//
// Guards, outside which the probes are tested one by one, so that no store
// of the exact computation can reach 2^127 (error 205): a and fmax at most
// 2^125 for lenAF and lenFJ; and a at most 2^163 times the smallest step of
// the channel's coordinates, which bounds a / f for every probe whose lenFJ
// is not zero and so keeps negCos below 2^126 (f / a cannot grow so large
// where the bound lies below the width, nor can the distance). Where they
// hold no probe can stop the run, and the pass may skip them all.
//
// Everything is computed in double. H comes with a factor 5/4; its margin
// of H / 4 covers the (1 + 2^-38), the errors of n, of every D and G (a few
// 2^-53 of |J - A| each, also paid for by 2^-46 of the farthest probe),
// and of H and the comparisons, many times over (H >= 2^-19 fmax, and each
// comparison rounds 2^-53 of the width, which is at most 2 fmax wherever
// the sum comes near it).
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
    const double xa = At(X_, anchor), ya = At(Y_, anchor), xf = At(X_, floatEnd), yf = At(Y_, floatEnd);
    while (added_ < floatEnd - 1) Account(++added_, xa, ya);

    moved_ += std::fabs(xf - lastX_) + std::fabs(yf - lastY_);
    lastX_ = xf;
    lastY_ = yf;
    if (moved_ <= reach_ && greatest_ + spare_ < width_ && FineEnough(longest_, xf, yf)) return true;
    return Check(xa, ya, xf, yf);
  }

 private:
  static double At(const StoredReal* v, std::ptrdiff_t i) { return LoadStoredDouble(v[i]); }
  static double Squared(double v) { return v * v; }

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

  // Whether |AF| up to `longest` is at most 2^163 times the smallest step
  // of the probes' and the float end's coordinates (or of 2^-128, below
  // which lenFJ is 0): at once up to 2^35, else by their steps, taken as
  // they are first needed.
  bool FineEnough(double longest, double xf, double yf) {
    if (longest <= 0x1p35) return true;
    for (; stepped_ < added_; ++stepped_) {
      finest_ = std::min(finest_, std::min(Step(At(X_, stepped_ + 1)), Step(At(Y_, stepped_ + 1))));
    }
    return longest <= 0x1p163 * std::max(std::min(finest_, std::min(Step(xf), Step(yf))), 0x1p-128);
  }

  // H times 5/4, for |FJ| up to f and |AF| from low to high.
  static double Margin(double f, double low, double high) {
    const double g = f * f / low + high + 3 * f;
    return 1.25 * (std::sqrt(0x1p-39 * f * g) + 0x1p-40 * g);
  }

  // The full check at this float end, which also sets how far the next
  // float ends may move on its strength.
  bool Check(double xa, double ya, double xf, double yf) {
    reach_ = -1;
    const double ux = xf - xa, uy = yf - ya;
    const double a = std::sqrt(ux * ux + uy * uy);
    const double fmax = std::sqrt(Squared(std::max(std::fabs(xf - minX_), std::fabs(xf - maxX_))) +
                                  Squared(std::max(std::fabs(yf - minY_), std::fabs(yf - maxY_))));
    const double farthest = std::sqrt(Squared(std::max(std::fabs(xa - minX_), std::fabs(xa - maxX_))) +
                                      Squared(std::max(std::fabs(ya - minY_), std::fabs(ya - maxY_))));
    if (!(a > 0 && a <= 0x1p125 && fmax <= 0x1p125 && FineEnough(a, xf, yf))) return false;
    const double h = Margin(fmax, a, a);
    const double nx = -uy / a, ny = ux / a;  // the channel's unit normal

    // The last look's normal, while what its turn costs is a small part of
    // the room: otherwise a new look, which costs the hull's new probes.
    double turn = 0;  // |n -+ q|
    bool inside = false;
    if (looked_) {
      const double minus = Squared(nx - qx_) + Squared(ny - qy_), plus = Squared(nx + qx_) + Squared(ny + qy_);
      turn = std::sqrt(std::min(minus, plus));
      inside = greatest_ + 4 * (turn + 0x1p-46) * farthest + h < width_;
    }
    if (!inside) {
      Look(xa, ya, xf, yf, nx, ny);
      turn = 0;
      inside = greatest_ + 0x1p-46 * farthest + h < width_;
    }
    if (!inside) return false;

    // How far the float end may move before the next full check: most of
    // the room left, spread over what a move can add (the turn of the
    // normal most); half as far if H's growth does not leave room for that.
    const double room = width_ - (greatest_ + (turn + 0x1p-46) * farthest + h);
    double reach = std::min(a / 2, room * a / (2.5 * std::max(farthest, a)));
    for (int tries = 0; tries < 2; ++tries, reach /= 2) {
      const double spare = (turn + 2 * reach / a + 0x1p-46) * std::max(farthest, a + reach) +
                           Margin(fmax + reach, a - reach, a + reach);
      if (a + reach <= 0x1p125 && fmax + reach <= 0x1p125 && greatest_ + spare < width_) {
        reach_ = reach;
        spare_ = spare;
        longest_ = a + reach;
        moved_ = 0;
        break;
      }
    }
    return true;
  }

  // The greatest |n (J - A)| of all probes: of the hull's corners for the
  // probes in it, of each probe for those not yet in it. A channel that
  // needs only a few looks (a straight one: its normal settles) takes its
  // probes one by one at each; after LooksBeforeHull looks the waiting
  // probes go into the hull, which keeps every later look short.
  static constexpr int LooksBeforeHull = 8;
  void Look(double xa, double ya, double xf, double yf, double nx, double ny) {
    const auto distance = [&](double x, double y) { return std::fabs(nx * (x - xa) + ny * (y - ya)); };
    double greatest = 0;
    if (hull_.Size() > 0) {
      const ProbeHull::Extremes extremes = hull_.Extreme(xa, ya, xf, yf);
      greatest = std::max(distance(extremes.top.x, extremes.top.y), distance(extremes.bottom.x, extremes.bottom.y));
    }
    for (std::ptrdiff_t j = hulled_ + 1; j <= added_; ++j) greatest = std::max(greatest, distance(At(X_, j), At(Y_, j)));
    if (++looks_ >= LooksBeforeHull) {
      for (; hulled_ < added_; ++hulled_) hull_.Add(At(X_, hulled_ + 1), At(Y_, hulled_ + 1));
    }
    looked_ = true;
    qx_ = nx;
    qy_ = ny;
    greatest_ = greatest;
  }

  void Restart(std::ptrdiff_t anchor) {
    hull_.Clear();
    anchor_ = anchor;
    added_ = hulled_ = stepped_ = anchor;
    looked_ = false;
    looks_ = 0;
    reach_ = -1;
    minX_ = minY_ = std::numeric_limits<double>::infinity();
    maxX_ = maxY_ = -std::numeric_limits<double>::infinity();
    finest_ = std::numeric_limits<double>::infinity();
  }

  // A new probe in the box and, after a look, in the greatest distance
  // along the normal of that look.
  void Account(std::ptrdiff_t probe, double xa, double ya) {
    const double x = At(X_, probe), y = At(Y_, probe);
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
    if (looked_) greatest_ = std::max(greatest_, std::fabs(qx_ * (x - xa) + qy_ * (y - ya)));
  }

  const StoredReal* X_;
  const StoredReal* Y_;
  double width_;
  ProbeHull hull_;
  std::ptrdiff_t anchor_ = -1;
  std::ptrdiff_t added_ = 0;   // the probes anchor_ + 1 to added_ are accounted for
  std::ptrdiff_t hulled_ = 0;  // those up to hulled_ are in the hull
  std::ptrdiff_t stepped_ = 0;  // and those up to stepped_ in finest_
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;  // their bounding box
  double finest_ = 0;  // the smallest step of their coordinates
  bool looked_ = false;  // at the probes, since the anchor was kept
  int looks_ = 0;
  double qx_ = 0, qy_ = 0;  // the normal of that look
  double greatest_ = 0;  // and the greatest |q (J - A)| of the probes since
  // The float end's moves since the last full check that held, and what
  // that check allows: moves up to reach_ (none when negative), what they
  // can add to greatest_, and the longest |AF| they can reach.
  double moved_ = 0, lastX_ = 0, lastY_ = 0;
  double reach_ = -1, spare_ = 0, longest_ = 0;
};

}  // namespace kavrin
