// The side length of the distance's triangle, shared by LineDistance and
// its reference so that both compute it alike.
#pragma once

#include <cmath>

#include "points/stored_real.h"

namespace kavrin {

inline Working Squared(Working w) { return w * w; }

// sqrt((x1 - x2)^2 + (y1 - y2)^2), every step a working value.
inline Working Length(const StoredReal& x1, const StoredReal& y1, const StoredReal& x2,
                      const StoredReal& y2) {
  return std::sqrt(Squared(LoadStored(x1) - LoadStored(x2)) + Squared(LoadStored(y1) - LoadStored(y2)));
}

}  // namespace kavrin
