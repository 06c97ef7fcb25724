// The command line's pass: the library's walk, with the marks on the console
// and every kept point written to the reduced file.
#pragma once

#include <cstdint>

#include "channel/channel_walk.h"
#include "host/files.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/point_reader.h"
#include "points/point_writer.h"

namespace kavrin {

// What the walk reports, as the command line shows it: "." before every
// distance test, "*" for a point kept because an earlier probe left the
// channel, and a counter at the top-left cell for a point kept because the
// last probe left it; every kept point goes through WritePointLine.
class ConsoleMarks {
 public:
  ConsoleMarks(const PointStore& store, OutputText& out, Console& console)
      : store_(store), out_(out), console_(console) {}

  void Probe(std::ptrdiff_t) { console_.Dot(); }
  void Kept(std::ptrdiff_t index, KeptBy by) {
    const auto i = static_cast<std::size_t>(index);
    WritePointLine(out_, store_.X[i], store_.Y[i]);
    ++pointLines_;
    if (by == KeptBy::LastProbe) {
      console_.HomeCursor();
      ++keptCounter_;
      console_.Mark(FormatInteger(keptCounter_, 5));
    } else if (by == KeptBy::EarlierProbe) {
      console_.Mark("*");
    }
  }
  // The point lines written so far.
  int PointLines() const { return pointLines_; }

 private:
  const PointStore& store_;
  OutputText& out_;
  Console& console_;
  std::int16_t keptCounter_ = 1;
  int pointLines_ = 0;
};

// The pass over the points between the second and the last, the first two
// points and the last one being written by the caller. A probe is outside
// when its LineDistance exceeds the width; LineDistance is called only for
// the probes that DistanceFilter cannot decide.
void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out, Console& console);

}  // namespace kavrin
