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
  // The points X[1..], Y[1..] of the pass.
  ConsoleMarks(const StoredReal* X, const StoredReal* Y, OutputText& out, Console& console)
      : X_(X), Y_(Y), out_(out), console_(console) {}

  void Probe(std::ptrdiff_t) { console_.Dot(); }
  void ProbesInside(std::ptrdiff_t n) { console_.Dots(static_cast<std::size_t>(n)); }
  void Kept(std::ptrdiff_t index, KeptBy by) {
    WritePointLine(out_, X_[index], Y_[index]);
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
  const StoredReal* X_;
  const StoredReal* Y_;
  OutputText& out_;
  Console& console_;
  std::int16_t keptCounter_ = 1;
  int pointLines_ = 0;
};

// The pass over the points between the second and the last, the first two
// points and the last one being written by the caller: PassChannels with
// the console's marks.
void ChannelPass(const PointStore& store, StoredReal ChannelWidth, OutputText& out, Console& console);

}  // namespace kavrin
