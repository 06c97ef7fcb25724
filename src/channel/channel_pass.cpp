/*
 * Hands the store's coordinate arrays, indexed from 1, to the walk, whose reports become point
 * lines and console marks.
 */
#include "channel/channel_pass.h"

namespace kavrin {

void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out, Console& console) {
  ConsoleMarks marks(store.X.data(), store.Y.data(), out, console);
  PassChannels(store.X.data(), store.Y.data(), store.PointCount, ChannelWidth, marks);
}

}  // namespace kavrin
