// Whether a probe lies outside the channel, decided in plain double when
// that is certain and by LineDistance when it is not.
//
// The pass needs only `LineDistance(...) > width`, not the distance. The
// stored distance d of the exact computation lies within a bound B of the
// true distance D = |FJ| sin(angle A-F-J); a double estimate lies within e
// of D. So when the estimate is farther than B + e from the width, d lies on
// the same side as the estimate, and LineDistance is not called. In short
// (docs/distance-filter.md has each step in full), with f = |FJ|, a = |AF|,
// r = f / a, v = 2^-40 (a store's relative error):
//
//   1. lenFJ, lenAF are f, a times (1 + delta), |delta| <= v (1 + 2^-20): one
//      store, a few working roundings of 2^-64 each.
//   2. Their squares, subtracted from |AJ|^2, are off by at most
//      (f^2 + a^2) 2v (1 + 2^-20); over the divisor 2 lenFJ lenAF that moves
//      negCos by v (r + 1/r); the divisions and the store of negCos add 3v.
//      So negCos = -cos(A-F-J) + eps, |eps| <= E = v (r + 1/r + 3)(1 + 2^-19).
//   3. 1 - negCos^2 = sin^2 - (2 cos eps + eps^2) + working rounding, so it
//      is off from sin^2 by at most 2E + E^2 + 5 * 2^-64, and the root by the
//      root of that (|sqrt x - sqrt y| <= sqrt |x - y|): the steps of
//      |FJ| sqrt(k 2^-39) seen near the line.
//   4. The factor lenFJ and the last store add 2v of the result, and a
//      result below 2^-128 stored as zero adds 2^-128.
//   Together: B^2 <= 2^-39 f (f^2/a + a + 3f), times (1 + 2^-9) for the small
//   terms of 3 and 4 (given the guards below).
//
// The estimate is D = |cross(F - A, J - F)| / a; each difference and product
// rounds once in double, so e <= 10 * 2^-53 f, some 2^-30 of B.
//
// Computed: Q = 2^-38 l1 (fj2 / a + a + 3 l1), with fj2 = dx^2 + dy^2 and
// l1 = |dx| + |dy| >= f. That is twice the bound above, which covers e, the
// factor (1 + 2^-9) and every rounding of Q and of the gap in double (each
// a relative 2^-53) many times over. The test is gap^2 > Q with
// gap = estimate - width: no root, no division per probe.
//
// Guards, outside which LineDistance decides: a^2 within 2^-160 to 2^160 and
// f^2 within 2^-38 to 2^38 times a^2. Then lenFJ, lenAF, negCos and the
// result all stay far inside 2^-128 to 2^126, so the exact computation can
// neither raise error 205 nor store a length as zero where the filter
// decides; E <= 2^-21, so E^2 is small beside E; and B >= 2^-118, so the
// 2^-128 of step 4 is small beside B. A probe on F or a line of length zero
// is always left to LineDistance.
#pragma once

#include <cmath>

#include "channel/line_distance.h"

namespace kavrin {

class DistanceFilter {
 public:
  // For the probes of one scan: the line from A to F and the width.
  DistanceFilter(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                 const StoredReal& Yf, StoredReal width)
      : Xa_(Xa), Ya_(Ya), Xf_(Xf), Yf_(Yf), width_(LoadStoredDouble(width)), widthStored_(width) {
    ux_ = LoadStoredDouble(Xf) - LoadStoredDouble(Xa);
    uy_ = LoadStoredDouble(Yf) - LoadStoredDouble(Ya);
    af2_ = ux_ * ux_ + uy_ * uy_;
    usable_ = af2_ >= 0x1p-160 && af2_ <= 0x1p160;
    af_ = std::sqrt(af2_);
    invAF_ = usable_ ? 1.0 / af_ : 0.0;
    fj2Low_ = af2_ * 0x1p-38;
    fj2High_ = af2_ * 0x1p38;
  }

  // Exactly LineDistance(A, F, J) > width, errors included.
  bool Outside(const StoredReal& Xj, const StoredReal& Yj) const {
    const Estimate estimate = InDouble(Xj, Yj);
    if (estimate.certain) [[likely]] return estimate.outside;
    return LineDistance(Xa_, Ya_, Xf_, Yf_, Xj, Yj) > widthStored_;
  }

  // The decision in double alone: Outside's first step, public so that the
  // tests can count the probes it leaves to LineDistance. `outside` holds
  // only when `certain`.
  struct Estimate {
    bool certain;
    bool outside;
  };
  Estimate InDouble(StoredReal Xj, StoredReal Yj) const {
    const double dx = LoadStoredDouble(Xj) - LoadStoredDouble(Xf_);
    const double dy = LoadStoredDouble(Yj) - LoadStoredDouble(Yf_);
    const double fj2 = dx * dx + dy * dy;
    const double l1 = std::fabs(dx) + std::fabs(dy);
    const double estimate = std::fabs(ux_ * dy - uy_ * dx) * invAF_;
    const double gap = estimate - width_;
    const double bound = 0x1p-38 * l1 * (fj2 * invAF_ + af_ + 3.0 * l1);
    const bool certain = usable_ & (fj2 >= fj2Low_) & (fj2 <= fj2High_) & (gap * gap > bound);
    return {certain, gap > 0};
  }

 private:
  StoredReal Xa_, Ya_, Xf_, Yf_;
  double width_;
  StoredReal widthStored_;
  double ux_, uy_;  // F - A
  double af2_, af_, invAF_;
  double fj2Low_, fj2High_;
  bool usable_;
};

}  // namespace kavrin
