/*
 * Fixes the distance template to the Working type, so the rounding that decides borderline probes
 * is the same for every caller.
 */
#include "channel/line_distance.h"

namespace kavrin {

StoredReal LineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                        const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj) {
  return LineDistanceIn<Working>(Xa, Ya, Xf, Yf, Xj, Yj);
}

}  // namespace kavrin
