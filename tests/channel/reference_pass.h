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

// ChannelPass's walk, every probe outside when ReferenceLineDistance
// exceeds the width.
void ReferenceChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                          Console& console);

}  // namespace kavrin
