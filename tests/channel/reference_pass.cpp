#include "channel/reference_pass.h"

#include <cmath>

#include "channel/channel_walk.h"
#include "channel/side_length.h"

namespace kavrin {

StoredReal ReferenceLineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                                 const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj) {
  const StoredReal lenFJ = Store(Length(Xf, Yf, Xj, Yj), where::StoreLenFJ);
  const StoredReal lenAF = Store(Length(Xf, Yf, Xa, Ya), where::StoreLenAF);
  // J on F, or A on F: no triangle, and the probe counts as in the channel.
  // These tests also keep both divisors below from being zero.
  if (lenFJ == StoredReal() || lenAF == StoredReal()) return StoredReal();

  const Working fj = LoadStored(lenFJ);
  const Working af = LoadStored(lenAF);
  const Working sqAJ = Squared(LoadStored(Xa) - LoadStored(Xj)) + Squared(LoadStored(Ya) - LoadStored(Yj));
  const StoredReal negCos = Store((((sqAJ - fj * fj) - af * af) / 2) / fj / af, where::StoreNegCos);

  // Rounding can push |negCos| a little above 1 for a probe on the line; the
  // absolute value keeps the root defined and gives the small step instead.
  const Working c = LoadStored(negCos);
  return Store(fj * Sqrt(Fabs(1 - c * c)), where::StoreDistance);
}

void ReferenceChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                          Console& console) {
  ConsoleMarks marks(store.X.data(), store.Y.data(), out, console);
  ReferencePass(store.X.data(), store.Y.data(), store.PointCount, ChannelWidth, marks);
}

}  // namespace kavrin
