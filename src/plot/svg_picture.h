// The picture of a point file and its reduction: equal axes, north up,
// scaled so that the longer side of both lines' extent fills the drawing.
#pragma once

#include <string>
#include <vector>

#include "plot/plot_input.h"

namespace kavrin::plot {

inline constexpr double DrawingSide = 960.0;  // pixels for the longer side
inline constexpr double Margin = 16.0;
inline constexpr double CaptionHeight = 28.0;
inline constexpr double MinimumWidth = 420.0;  // room for the caption

// Where the data lands in the picture: one scale for both axes, so a
// straight stretch stays straight and an angle stays that angle.
struct Frame {
  Working minX = 0.0L;
  Working maxY = 0.0L;
  Working scale = 1.0L;  // pixels per unit
  double originX = Margin;  // pixel column of minX
  double width = 0.0;       // of the whole picture
  double height = 0.0;
};

struct Pixel {
  double x;
  double y;
};

// The frame for both lines together; at least one point is required. All
// points in one place (or a line of no extent) still get a frame of their
// own size.
Frame FitFrame(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced);

Pixel ToPixel(const Frame& frame, PlotPoint p);

// The SVG document: the original line thin and grey, the reduced line and
// its kept points bold and black, a caption with both counts.
std::string SvgPicture(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced);

}  // namespace kavrin::plot
