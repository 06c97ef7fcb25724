// The side length of the distance's triangle, shared by LineDistance and
// its reference so that both compute it alike.
#pragma once

#include "points/stored_real.h"

namespace kavrin {

template <class W>
W Squared(W w) {
  return w * w;
}

// sqrt((x1 - x2)^2 + (y1 - y2)^2), every step a working value of type W.
template <class W = Working>
W Length(const StoredReal& x1, const StoredReal& y1, const StoredReal& x2, const StoredReal& y2) {
  return Sqrt(Squared(LoadStoredAs<W>(x1) - LoadStoredAs<W>(x2)) + Squared(LoadStoredAs<W>(y1) - LoadStoredAs<W>(y2)));
}

}  // namespace kavrin
