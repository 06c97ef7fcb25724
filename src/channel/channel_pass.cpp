#include "channel/channel_pass.h"

#include "channel/channel_walk.h"
#include "channel/distance_filter.h"

namespace kavrin {

void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                 Console& console) {
  WalkChannels(store, out, console,
               [&](const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf, const StoredReal& Yf) {
                 return DistanceFilter(Xa, Ya, Xf, Yf, ChannelWidth);
               });
}

}  // namespace kavrin
