/*
 * Decides whether a line of just two points is kept.
 */
#include "channel/channel_walk.h"

namespace kavrin {

bool TwoPointsApart(const StoredReal& X1, const StoredReal& Y1, const StoredReal& X2, const StoredReal& Y2) {
  const Working dx = LoadStored(X1) - LoadStored(X2);
  const Working dy = LoadStored(Y1) - LoadStored(Y2);
  // Rounded to stored precision before the comparison, so a length that rounds to exactly 1 counts
  // as not apart.
  const StoredReal twoPointLength = Store(Sqrt(dx * dx + dy * dy), where::StoreTwoPointLength);
  return LoadStored(twoPointLength) > 1;
}

}  // namespace kavrin
