// The distance computed step by step through Store, as it was first written:
// the reference that LineDistance is tested and measured against. The
// program itself does not use it.
#pragma once

#include "points/stored_real.h"

namespace kavrin {

StoredReal ReferenceLineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                                 const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj);

}  // namespace kavrin
