// The walk of the channel pass, for any way of telling whether a probe is
// outside the channel of one scan. ChannelPass walks with DistanceFilter;
// the tests and benchmarks walk the same steps with the exact distance of
// every probe, so the two can differ only in that decision.
#pragma once

#include <cstdint>

#include "host/files.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/point_reader.h"
#include "points/point_writer.h"

namespace kavrin {

// `scanOf(A, F)` gives an object whose Outside(J) is
// LineDistance(A, F, J) > width. A template rather than a call through a
// pointer: the decision is made for every probe, and each pass gets its own
// walk with the decision inlined.
template <class ScanOf>
void WalkChannels(const PointStore& store, OutputText& out, Console& console, ScanOf scanOf) {
  const auto& X = store.X;
  const auto& Y = store.Y;
  std::int16_t anchor = 2;
  std::int16_t floatEnd = anchor + 2;
  std::int16_t keptCounter = 1;

  // Tested before every iteration, the first included, so the pass never
  // reaches past the last point: with three points it keeps nothing.
  while (floatEnd <= store.PointCount) {
    // Every probe from anchor + 1 up is tested afresh: the line changed.
    const auto scan = scanOf(X[anchor], Y[anchor], X[floatEnd], Y[floatEnd]);
    std::int16_t probe = anchor;
    bool outside;
    do {
      ++probe;
      console.Dot();
      // A distance equal to the width lies inside the channel.
      outside = scan.Outside(X[probe], Y[probe]);
    } while (probe != floatEnd - 1 && !outside);

    if (!outside) {  // every probe inside: stretch the channel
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
