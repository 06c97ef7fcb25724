// The page of widths: one HTML file, with nothing to fetch, that shows a
// point file reduced with each width of a list on a map that fits the
// window and zooms, a slider and a box to choose among the widths, and the
// count of points kept against the width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plot/widths.h"

namespace kavrin::plot {

// `reductions` sorted by width, at least one; `original` not empty.
std::string WidthPage(const std::string& pointName, const std::vector<PlotPoint>& original,
                      const std::vector<Reduction>& reductions);

// `word` as one word for a POSIX shell: as it is when no character of it
// means anything to the shell, else in single quotes (a quote in it as '\'').
std::string ShellWord(std::string_view word);

}  // namespace kavrin::plot
