// The page of widths: one HTML file, with nothing to fetch, that shows a
// point file reduced with each width of a list, a slider to choose among
// them and the count of points kept against the width.
#pragma once

#include <string>
#include <vector>

#include "plot/widths.h"

namespace kavrin::plot {

// `reductions` sorted by width, at least one; `original` not empty.
std::string WidthPage(const std::string& pointName, const std::vector<PlotPoint>& original,
                      const std::vector<Reduction>& reductions);

}  // namespace kavrin::plot
