// The distance of a probe J from the infinite line through the anchor A and
// the float end F.
#pragma once

#include "channel/side_length.h"
#include "points/stored_real.h"

namespace kavrin {

// Built from the side lengths of the triangle A, F, J by the law of cosines,
// with lenFJ, lenAF, negCos and the result rounded by Store and everything
// else in working precision. Those rounding points make results near the line
// come in steps of |FJ| * sqrt(k * 2^-39), and the steps decide which points
// are kept: the order of operations below is part of the output.
StoredReal LineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                        const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj);

// LineDistance in the working type W: LineDistance is LineDistanceIn<Working>,
// and the benchmarks and the verifier also run it in the other type.
//
// The stored values lenFJ, lenAF and negCos stay working values:
// RoundToStored gives exactly what Store and LoadStored would, and
// StoreInRegisters exactly what Store would.
template <class W>
StoredReal LineDistanceIn(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                          const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj) {
  const W fj = RoundToStored(Length<W>(Xf, Yf, Xj, Yj), where::StoreLenFJ);
  const W af = RoundToStored(Length<W>(Xf, Yf, Xa, Ya), where::StoreLenAF);
  // J on F, or A on F: no triangle, and the probe counts as in the channel.
  // These tests also keep both divisors below from being zero.
  if (fj == 0 || af == 0) return StoredReal();

  const W sqAJ = Squared(LoadStoredAs<W>(Xa) - LoadStoredAs<W>(Xj)) + Squared(LoadStoredAs<W>(Ya) - LoadStoredAs<W>(Yj));
  const W c = RoundToStored((((sqAJ - fj * fj) - af * af) / W(2)) / fj / af, where::StoreNegCos);

  // Rounding can push |negCos| a little above 1 for a probe on the line; the
  // absolute value keeps the root defined and gives the small step instead.
  return StoreInRegisters(fj * Sqrt(Fabs(W(1) - c * c)), where::StoreDistance);
}

}  // namespace kavrin
