#include "channel/channel_pass.h"

#include <cstdint>

#include "channel/line_distance.h"
#include "points/number_text.h"
#include "points/point_writer.h"

namespace kavrin {

void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                 Console& console) {
  const auto& X = store.X;
  const auto& Y = store.Y;
  std::int16_t anchor = 2;
  std::int16_t floatEnd = anchor + 2;
  std::int16_t keptCounter = 1;

  // Tested before every iteration, the first included, so the pass never
  // reaches past the last point: with three points it keeps nothing.
  while (floatEnd <= store.PointCount) {
    // Every probe from anchor + 1 up is tested afresh: the line changed.
    std::int16_t probe = anchor;
    StoredReal lastDistance;
    do {
      ++probe;
      console.Mark(".");
      lastDistance = LineDistance(X[anchor], Y[anchor], X[floatEnd], Y[floatEnd], X[probe], Y[probe]);
      // A distance equal to the width lies inside the channel.
    } while (probe != floatEnd - 1 && !(lastDistance > ChannelWidth));

    if (!(lastDistance > ChannelWidth)) {  // every probe inside: stretch the channel
      ++floatEnd;
      continue;
    }
    // A probe is outside, so the channel up to floatEnd - 1 is the last one
    // that held: its end is kept and becomes the anchor.
    const std::int16_t kept = floatEnd - 1;
    WritePointLine(out, X[kept], Y[kept]);
    anchor = kept;
    ++floatEnd;
    if (probe == kept) {  // the last probe was the one outside
      console.HomeCursor();
      ++keptCounter;
      console.Mark(FormatInteger(keptCounter, 5));
    } else {
      console.Mark("*");
    }
  }
}

}  // namespace kavrin
