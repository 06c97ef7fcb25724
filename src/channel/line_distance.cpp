#include "channel/line_distance.h"

#include <cmath>

#include "channel/side_length.h"

namespace kavrin {

// The stored values lenFJ, lenAF and negCos stay in working registers:
// RoundToStored gives exactly what Store and LoadStored would, and
// StoreInRegisters exactly what Store would.
StoredReal LineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                        const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj) {
  const Working fj = RoundToStored(Length(Xf, Yf, Xj, Yj), where::StoreLenFJ);
  const Working af = RoundToStored(Length(Xf, Yf, Xa, Ya), where::StoreLenAF);
  // J on F, or A on F: no triangle, and the probe counts as in the channel.
  // These tests also keep both divisors below from being zero.
  if (fj == 0 || af == 0) return StoredReal();

  const Working sqAJ = Squared(LoadStored(Xa) - LoadStored(Xj)) + Squared(LoadStored(Ya) - LoadStored(Yj));
  const Working c = RoundToStored((((sqAJ - fj * fj) - af * af) / 2.0L) / fj / af, where::StoreNegCos);

  // Rounding can push |negCos| a little above 1 for a probe on the line; the
  // absolute value keeps the root defined and gives the small step instead.
  return StoreInRegisters(fj * std::sqrt(std::fabs(1.0L - c * c)), where::StoreDistance);
}

}  // namespace kavrin
