// The distance computed step by step through Store, as it was first written,
// and the channel pass with every probe measured by it and nothing filtered:
// the references that LineDistance, DistanceFilter and ChannelPass are tested
// and measured against.
#pragma once

#include "channel/channel_pass.h"
#include "points/stored_real.h"

namespace kavrin {

StoredReal ReferenceLineDistance(const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf,
                                 const StoredReal& Yf, const StoredReal& Xj, const StoredReal& Yj);

// A probe outside when ReferenceLineDistance exceeds the width.
struct ReferenceScan {
  const StoredReal &Xa, &Ya, &Xf, &Yf;
  StoredReal width;
  bool Outside(const StoredReal& Xj, const StoredReal& Yj) const {
    return ReferenceLineDistance(Xa, Ya, Xf, Yf, Xj, Yj) > width;
  }
};

// PassChannels's walk, every probe tested by ReferenceScan: the pass as the
// rule states it, for the points X[1..PointCount] and Y[1..PointCount].
template <class Marks>
void ReferencePass(const StoredReal* X, const StoredReal* Y, std::ptrdiff_t PointCount, StoredReal ChannelWidth,
                   Marks& marks) {
  WalkChannels(
      X, Y, PointCount, marks,
      [&](const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf, const StoredReal& Yf) {
        return ReferenceScan{Xa, Ya, Xf, Yf, ChannelWidth};
      },
      NoneCertain);
}

// ChannelPass with ReferencePass.
void ReferenceChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                          Console& console);

}  // namespace kavrin
