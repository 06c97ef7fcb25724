// The run: banner, arguments, width, reading the point file, the reduced
// file, and the one place where failures become the error line and status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/break_signal.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/point_reader.h"

namespace kavrin {

inline constexpr char Banner[] = "**************************KAVRIN*****************************";
inline constexpr char SyntaxMessage[] = "  Syntaxfehler  ";
inline constexpr char NoWidthMessage[] = "keine Reduzierung, da keine kanalbreite";
inline constexpr int BreakStatus = 255;
inline constexpr char Version[] = "kavrin " KAVRIN_VERSION "\n";
inline constexpr char Usage[] =
    "usage: kavrin <point file> <output file> <channel width>\n"
    "Thins out the line of the point file (x, y and a third value a record,\n"
    "at most 1300 points) with a channel test of the given width and writes the\n"
    "points it keeps to the output file. More in man kavrin.\n";

// The data the pieces of one run share; handed to them, never global.
struct RunData {
  PointStore points;
  StoredReal ChannelWidth;
};

struct RunOutcome {
  int status = 0;
  std::string standardOutput;  // the fatal-error line, if any; the usage or version asked for
  std::string standardError;  // a message the screen could not show, as it would have shown it
};

// The reduced point file for the points read and a non-zero stored width:
// nothing for fewer than two points, the two-point case, or else the first
// two points, the channel pass and the last point, then the closing line
// when reading stopped on a word. kavrin-plot reduces through this too, so
// what it shows for a width is what kavrin writes for it.
void Reduce(const RunData& data, OutputText& out, Console& console);

// One whole run. `args` are the program's arguments without its name, each
// one as given (the shell has split them already). --help or --version as
// the only argument is no run: the usage or the version, and no banner.
RunOutcome Run(const std::vector<std::string>& args, Screen& screen, BreakSignal& breaks);

}  // namespace kavrin
