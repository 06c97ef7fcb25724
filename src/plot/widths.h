// Choosing a width: a list of widths, what kavrin keeps with each of them,
// and the figures shown beside it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_input.h"
#include "run/run.h"

namespace kavrin::plot {

// The most widths one range gives.
inline constexpr int MostRangeWidths = 1000;

struct Width {
  std::string text;  // as it would be given to kavrin
  StoredReal stored;
};

// A count of `lo` (0 or more) to `hi` written in decimal digits alone, or
// none: no sign, no blanks, nothing else.
std::optional<int> ParseCount(std::string_view text, int lo, int hi);

// A width kavrin reduces with, or PlotError naming why kavrin would not:
// not a number, zero once stored, or beyond the stored range (its error 205).
// A negative width is taken, as kavrin takes it.
Width CheckedWidth(std::string_view text);

// A comma list "0.5,1,2" or a range "A..BxN": N widths from A to B spaced
// evenly on a log scale, 0 < A < B, 2 <= N <= MostRangeWidths; between the
// ends each is rounded to three significant digits. The widths come sorted
// by stored value, one of each; a bad list or width throws PlotError.
struct WidthList {
  std::vector<Width> widths;
  bool range = false;
};
WidthList ParseWidthList(std::string_view list);

// The dropped point farthest from the piece of the reduced line that
// replaced it: its distance, in double, and its place in the original.
struct Farthest {
  double distance = 0.0;
  std::size_t index = 0;
};

// What kavrin writes for one width, as figures for people.
struct Reduction {
  Width width;
  std::vector<PlotPoint> kept;     // the point lines, as printed
  std::vector<std::size_t> where;  // each kept point's place in the original
  // None when no point lies between two kept ones.
  std::optional<Farthest> farthest;
};

// kavrin's reduction of one point file with any width, in this process.
class WidthRuns {
 public:
  // The point file as kavrin reads it (see ReadPointStore).
  WidthRuns(const std::string& name, std::string_view bytes);

  const std::vector<PlotPoint>& Original() const { return original_; }
  // The point lines kavrin writes with `width`, as printed. Where kavrin
  // would stop during the pass with a run-time error (a length beyond the
  // stored range), PlotError names the width, the error and its location.
  std::vector<PlotPoint> Kept(const Width& width);
  Reduction For(const Width& width);

  // The largest width of the list whose reduction keeps at least `least`
  // points, or none. For a range, the widths between its ends are searched
  // by bisection over the stored values: the width found keeps at least
  // `least` points and the next stored value above it keeps fewer (or it is
  // the end of the range, which keeps enough). The count is not monotone in
  // the width for every line, so a larger width may keep enough again.
  std::optional<Width> WidestKeeping(const WidthList& list, std::size_t least);

 private:
  std::string name_;
  std::unique_ptr<RunData> data_;  // large: on the heap
  std::vector<PlotPoint> original_;
  std::vector<PlotPoint> printed_;  // AsPrinted(original_)
};

// Of the points between two consecutive kept points (given by their places
// in `original`), the one farthest from the segment joining them; the first
// of equals.
std::optional<Farthest> FarthestDropped(const std::vector<PlotPoint>& original,
                                        const std::vector<std::size_t>& kept);

// The figures as they are printed in the table and on the page.
std::string ShareText(std::size_t kept, std::size_t read);
std::string DistanceText(const std::optional<Farthest>& farthest);  // "-" for none

// One line a width: width, points kept, share, largest distance; after a
// header line that starts with "#".
std::string WidthTable(const std::vector<Reduction>& reductions, std::size_t pointsRead);

}  // namespace kavrin::plot
