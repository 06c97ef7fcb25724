// The walk of the channel pass, for any way of telling whether a probe is
// outside the channel of one scan and for anyone watching it: the command
// line shows marks on its console and writes point lines, the library
// collects indices. The pass (PassChannels) walks with HullFilter and
// DistanceFilter; the tests and benchmarks walk the same steps with the
// exact distance of every probe and nothing skipped, so the two can differ
// only in those decisions.
#pragma once

#include <cstddef>

#include "channel/distance_filter.h"
#include "channel/hull_filter.h"
#include "points/stored_real.h"

namespace kavrin {

// Why a point is kept: one of the ends the rule always keeps (the first two,
// the last, both of two points), or by the pass, because the last probe of
// an iteration left the channel or an earlier one did.
enum class KeptBy { End, LastProbe, EarlierProbe };

// The walk reports to `marks`, in the order of the steps:
//   marks.Probe(probe)        before the distance test of point `probe`;
//   marks.ProbesInside(n)     an iteration whose n probes all lie inside,
//                             found so without testing them;
//   marks.Kept(index, by)     a point kept.
// The points are X[1..PointCount], Y[1..PointCount]. `allInside(anchor,
// floatEnd)` may say that every probe of an iteration lies inside (it must
// be certain of it, and certain that no test would stop with an error);
// otherwise `scanOf(A, F)` gives an object whose Outside(J) is
// LineDistance(A, F, J) > width, and the probes are tested in turn.
// Templates rather than calls through pointers: the decision is made for
// every probe, and each pass gets its own walk with the decision and the
// marks inlined.
template <class Marks, class ScanOf, class AllInside>
void WalkChannels(const StoredReal* X, const StoredReal* Y, std::ptrdiff_t PointCount, Marks& marks,
                  ScanOf scanOf, AllInside allInside) {
  std::ptrdiff_t anchor = 2;
  std::ptrdiff_t floatEnd = anchor + 2;

  // Tested before every iteration, the first included, so the pass never
  // reaches past the last point: with three points it keeps nothing.
  while (floatEnd <= PointCount) {
    if (allInside(anchor, floatEnd)) {
      marks.ProbesInside(floatEnd - 1 - anchor);
      ++floatEnd;
      continue;
    }
    // Every probe from anchor + 1 up is tested afresh: the line changed.
    const auto scan = scanOf(X[anchor], Y[anchor], X[floatEnd], Y[floatEnd]);
    std::ptrdiff_t probe = anchor;
    bool outside;
    do {
      ++probe;
      marks.Probe(probe);
      // A distance equal to the width lies inside the channel.
      outside = scan.Outside(X[probe], Y[probe]);
    } while (probe != floatEnd - 1 && !outside);

    if (!outside) {  // every probe inside: stretch the channel
      ++floatEnd;
      continue;
    }
    // A probe is outside, so the channel up to floatEnd - 1 is the last one
    // that held: its end is kept and becomes the anchor.
    const std::ptrdiff_t kept = floatEnd - 1;
    anchor = kept;
    ++floatEnd;
    marks.Kept(kept, probe == kept ? KeptBy::LastProbe : KeptBy::EarlierProbe);
  }
}

// Every probe tested: the pass as the rule states it.
inline bool NoneCertain(std::ptrdiff_t, std::ptrdiff_t) { return false; }

// The pass of the program: a long channel's probes all at once by
// HullFilter where it is certain, the others one by one by DistanceFilter,
// which calls LineDistance only where plain double cannot decide.
template <class Marks>
void PassChannels(const StoredReal* X, const StoredReal* Y, std::ptrdiff_t PointCount, StoredReal ChannelWidth,
                  Marks& marks) {
  HullFilter hull(X, Y, ChannelWidth);
  WalkChannels(
      X, Y, PointCount, marks,
      [&](const StoredReal& Xa, const StoredReal& Ya, const StoredReal& Xf, const StoredReal& Yf) {
        return DistanceFilter(Xa, Ya, Xf, Yf, ChannelWidth);
      },
      [&](std::ptrdiff_t anchor, std::ptrdiff_t floatEnd) { return hull.AllInside(anchor, floatEnd); });
}

// Two points only: kept when they lie more than one unit apart (a fixed
// threshold, not the channel width).
bool TwoPointsApart(const StoredReal& X1, const StoredReal& Y1, const StoredReal& X2, const StoredReal& Y2);

// The points kept of a line of PointCount points, each reported to
// marks.Kept in order: nothing for fewer than two points; both of two points
// when TwoPointsApart; otherwise the first two, the pass and the last point.
// The width is not zero.
template <class Marks>
void KeepPoints(const StoredReal* X, const StoredReal* Y, std::ptrdiff_t PointCount, StoredReal ChannelWidth,
                Marks& marks) {
  if (PointCount < 2) return;
  if (PointCount == 2) {
    if (!TwoPointsApart(X[1], Y[1], X[2], Y[2])) return;
    marks.Kept(1, KeptBy::End);
    marks.Kept(2, KeptBy::End);
    return;
  }
  marks.Kept(1, KeptBy::End);
  marks.Kept(2, KeptBy::End);
  PassChannels(X, Y, PointCount, ChannelWidth, marks);
  marks.Kept(PointCount, KeptBy::End);
}

}  // namespace kavrin
