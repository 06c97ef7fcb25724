// The distance of a probe J from the infinite line through the anchor A and
// the float end F.
#pragma once

#include "points/stored_real.h"

namespace kavrin {

// Built from the side lengths of the triangle A, F, J by the law of cosines,
// with lenFJ, lenAF, negCos and the result rounded by Store and everything
// else in working precision. Those rounding points make results near the line
// come in steps of |FJ| * sqrt(k * 2^-39), and the steps decide which points
// are kept: the order of operations below is part of the output.
StoredReal LineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                        const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj);

}  // namespace kavrin
