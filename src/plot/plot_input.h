// What kavrin-plot reads: the point file, exactly as kavrin reads it, and
// the reduced point file kavrin wrote from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "points/point_reader.h"
#include "points/stored_real.h"

namespace kavrin::plot {

// The drawing is in long double: only the stored values and their text must
// be exact, and they come from the stored values exactly.
struct PlotPoint {
  long double x = 0.0L;
  long double y = 0.0L;
};

// Anything that stops the picture: the message names the file and says what
// is wrong with it.
class PlotError {
 public:
  explicit PlotError(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// The whole file; a file that cannot be opened or read, or is a folder,
// throws PlotError with the host's reason.
std::string ReadWholeFile(const std::string& name);

// The points of a point file, through kavrin's own reader so that the
// picture shows what kavrin reduced: the record of a terminator word is not
// a point, nor is one cut short before its y. More than 1300 points or a
// value beyond the stored range throw PlotError.
void ReadPointStore(const std::string& name, std::string_view bytes, PointStore& store);
std::vector<PlotPoint> PointsOf(const PointStore& store);
std::vector<PlotPoint> ReadPointFile(const std::string& name, std::string_view bytes);

// Why a point file gives kavrin no point, for a person to mend it: where
// reading stopped and on which word (line and word, counted from 1), with a
// guess at what stands there instead of a number, such as a header line or
// a decimal comma; or that the data ended before a point's x and y.
std::string NoPointsReason(std::string_view bytes);

// Whether every line that holds a number holds two, on two lines or more:
// x y lines, which kavrin reads three numbers a record, so that its records
// run across the lines and the points it reduces are not the file's.
bool TwoNumbersALine(std::string_view bytes);

// The lines of a reduced point file: point lines, then at most the closing
// line "Ende" and nothing after it. Lines end in CR LF as kavrin writes
// them; a bare LF (a file that went through an editor) is taken too, and so
// is a missing line end on the last line. A line that is none of these
// throws PlotError with its number.
std::vector<PlotPoint> ReadReducedFile(const std::string& name, std::string_view bytes);

// The points as a reduced file gives them back: kavrin prints three
// decimals, so a kept point is known by its printed value.
std::vector<PlotPoint> AsPrinted(const std::vector<PlotPoint>& points);

// Where each reduced point lies in the original line: the reduced points,
// in their order, matched to the earliest later original point of the same
// printed value. `mismatch` is the position of the first reduced point that
// is no later point of the original (one that is not in it, or out of
// order), or npos; `indices` then stop there.
struct Matching {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<std::size_t> indices;
  std::size_t mismatch = npos;
};
Matching MatchReduction(const std::vector<PlotPoint>& printedOriginal, const std::vector<PlotPoint>& reduced);

}  // namespace kavrin::plot
