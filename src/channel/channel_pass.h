// The channel pass: which of the points between the second and the last
// are kept.
#pragma once

#include "host/files.h"
#include "host/console.h"
#include "points/point_reader.h"

namespace kavrin {

// Walks the points with a channel from the anchor (the last kept point) to
// the float end, writing every kept point through WritePointLine and showing
// its progress on the console: "." before every distance test, "*" for a
// point kept because an earlier probe left the channel, and a counter at the
// top-left cell for a point kept because the last probe left it. The first
// two points and the last one are written by the caller.
//
// A probe is outside when its LineDistance exceeds the width; LineDistance
// is called only for the probes that DistanceFilter cannot decide.
void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out,
                 Console& console);

}  // namespace kavrin
