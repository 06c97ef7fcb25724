// The picture of a point file and its reduction: equal axes, north up,
// scaled so that the longer side of both lines' extent fills the drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_input.h"

namespace kavrin::plot {

inline constexpr double DrawingSide = 960.0;  // pixels for the longer side
inline constexpr double Margin = 16.0;
inline constexpr double CaptionHeight = 48.0;  // two rows: the names, then the scale bar
inline constexpr double MinimumWidth = 420.0;  // room for the caption
inline constexpr double LongestScaleBar = 160.0;  // pixels

// The reduced line is drawn first, bold and coloured, and the original on
// top of it, thin and dark: where the two coincide the original still shows.
inline constexpr char ReducedColour[] = "#f08c28";
inline constexpr char OriginalColour[] = "#1c2838";
inline constexpr char StartColour[] = "#1a9850";

// Where the data lands in the picture: one scale for both axes, so a
// straight stretch stays straight and an angle stays that angle.
struct Frame {
  long double minX = 0.0L;
  long double maxY = 0.0L;
  long double scale = 1.0L;  // pixels per unit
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

// A pixel coordinate as the picture prints it.
std::string PixelText(double v);

// "1 point", "2 points".
std::string CountText(std::size_t n, const char* what);

// `text` safe inside XML and HTML text and attribute values.
std::string EscapeText(std::string_view text);

// The length of the scale bar in the data's units: the largest 1, 2 or 5
// times a power of ten that is drawn no longer than LongestScaleBar.
long double ScaleBarLength(const Frame& frame);

// The SVG document: the reduced line bold with a dot on every kept point,
// the original thin on top of it, a caption with both files and counts.
std::string SvgPicture(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced,
                       const std::string& pointName, const std::string& reducedName);

}  // namespace kavrin::plot
