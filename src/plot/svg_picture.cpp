/*
 * Builds the picture of two lines as one SVG text. SvgPicture fits a single Frame around both
 * lines, and data points then pass through ToPixel and PixelText with that Frame, so equal points
 * of the two lines land on the same spot. SVG paints in document order, so the order of appending
 * is the layering: ground, reduced line, its dots, original line, start mark, captions. The two
 * lines must hold at least one point between them, since FitFrame starts from one.
 */
#include "plot/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavrin::plot {

namespace {

// Gives "x,y" pairs parted by single blanks, the form a polyline's points attribute takes; a line
// without points gives an empty text.
std::string PointsAttribute(const Frame& frame, const std::vector<PlotPoint>& line) {
  std::string text;
  for (const PlotPoint& p : line) {
    const Pixel px = ToPixel(frame, p);
    if (!text.empty()) text += ' ';
    text += PixelText(px.x) + ',' + PixelText(px.y);
  }
  return text;
}

// Left unfilled so that the lines beneath show through. The start mark and its key in the caption
// both come from here and so look alike but for the radius.
std::string Ring(Pixel at, double radius) {
  return "<circle cx=\"" + PixelText(at.x) + "\" cy=\"" + PixelText(at.y) + "\" r=\"" + PixelText(radius) +
         "\" fill=\"none\" stroke=\"" + StartColour + "\" stroke-width=\"2\"/>";
}

// The original line (a lone point as a dot) and the start mark on its
// first point.
std::string OriginalLayers(const Frame& frame, const std::vector<PlotPoint>& original) {
  std::string svg = "<polyline class=\"original\" fill=\"none\" stroke=\"" + std::string(OriginalColour) +
                    "\" stroke-width=\"1\" stroke-linejoin=\"round\" points=\"" +
                    PointsAttribute(frame, original) + "\"/>\n";
  // Without an original point there is no front() to mark.
  if (original.empty()) return svg;
  const Pixel start = ToPixel(frame, original.front());
  // A line of one point has no length to draw.
  if (original.size() == 1) {
    svg += "<circle class=\"lone\" cx=\"" + PixelText(start.x) + "\" cy=\"" + PixelText(start.y) +
           "\" r=\"2.5\" fill=\"" + OriginalColour + "\"/>\n";
  }
  svg += "<g class=\"start\">" + Ring(start, 8) + "</g>\n";
  return svg;
}

// The second caption row: the scale bar and the start mark's key.
std::string ScaleRow(const Frame& frame) {
  const long double length = ScaleBarLength(frame);
  // Back from data units to pixels: at 0.96 pixels per unit a length of 100 draws as 96 pixels.
  const double bar = static_cast<double>(length * frame.scale);
  const double y = frame.height - 12;
  const std::string left = PixelText(Margin);
  const std::string right = PixelText(Margin + bar);
  char label[32];
  // The length is 1, 2 or 5 times a power of ten, so %Lg gives a short label: 500000 prints as is,
  // 1000000 as 1e+06.
  std::snprintf(label, sizeof label, "%Lg", length);
  std::string svg = "<g class=\"scale\" stroke=\"#000000\" stroke-width=\"1.5\" data-length=\"" +
                    std::string(label) + "\">";
  svg += "<line x1=\"" + left + "\" y1=\"" + PixelText(y) + "\" x2=\"" + right + "\" y2=\"" + PixelText(y) + "\"/>";
  // An upright at each end of the bar, from 5 pixels above it to 1 below.
  for (const std::string& x : {left, right}) {
    svg += "<line x1=\"" + x + "\" y1=\"" + PixelText(y - 5) + "\" x2=\"" + x + "\" y2=\"" + PixelText(y + 1) +
           "\"/>";
  }
  svg += "</g>\n";
  const std::string textY = PixelText(y + 4);
  svg += "<text x=\"" + PixelText(Margin + bar + 8) + "\" y=\"" + textY +
         "\" font-family=\"sans-serif\" font-size=\"13\">" + label + "</text>\n";
  // Placed by the longest bar allowed, not by the one drawn, so the key stands at column 266 in
  // every picture. The bar's label starts at column 184 at the latest, which leaves it room before
  // the ring.
  const double key = Margin + LongestScaleBar + 90;
  svg += Ring({key, y}, 5) + "\n<text x=\"" + PixelText(key + 10) + "\" y=\"" + textY +
         "\" font-family=\"sans-serif\" font-size=\"13\">start</text>\n";
  return svg;
}

}  // namespace

// Takes the bounds over both lines, as the reduced one may hold points outside the original. With
// x from 0 to 1000 and y from 0 to 250 the scale is 0.96, the drawing 960 by 240 pixels and the
// picture 992 by 320.
Frame FitFrame(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced) {
  const PlotPoint first = original.empty() ? reduced.front() : original.front();
  long double minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
  for (const auto* line : {&original, &reduced}) {
    for (const PlotPoint& p : *line) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  // In the working precision: survey coordinates of seven digits and more
  // keep their decimals when the minimum is taken off.
  const long double extent = std::max(maxX - minX, maxY - minY);
  Frame frame;
  frame.minX = minX;
  frame.maxY = maxY;
  // Points all in one place have no extent to divide by; with scale 1 they get a picture of 420 by
  // 80 pixels.
  frame.scale = extent > 0.0L ? static_cast<long double>(DrawingSide) / extent : 1.0L;
  const double drawnWidth = static_cast<double>((maxX - minX) * frame.scale);
  const double drawnHeight = static_cast<double>((maxY - minY) * frame.scale);
  frame.width = std::max(drawnWidth + 2 * Margin, MinimumWidth);
  frame.height = drawnHeight + 2 * Margin + CaptionHeight;
  // Centres a drawing narrower than the minimum width: an upright line has a drawn width of 0 and
  // stands at column 210. For wider drawings this comes out as Margin.
  frame.originX = (frame.width - drawnWidth) / 2;
  return frame;
}

Pixel ToPixel(const Frame& frame, PlotPoint p) {
  // Pixel rows grow downwards, y grows northwards.
  return {frame.originX + static_cast<double>((p.x - frame.minX) * frame.scale),
          Margin + static_cast<double>((frame.maxY - p.y) * frame.scale)};
}

// Two decimals of a pixel are far below what a screen shows, and the same
// data point always prints the same text in both lines.
std::string PixelText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// `what` is the singular; the plural is made by adding "s", and 0 takes the plural.
std::string CountText(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string EscapeText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      // Control bytes, line ends and tabs included, become "?", as XML 1.0 forbids most of them.
      // The cast keeps bytes from 128 up, which may be negative as char, from being taken for
      // control bytes.
      default: escaped += static_cast<unsigned char>(c) < 32 ? '?' : c;
    }
  }
  return escaped;
}

// Tries 5 before 2 so that the first fit is the largest. At 1.92 pixels per unit 160 pixels span
// 83.3 units, the power is 10 and 50 fits; at 0.96 they span 166.7, where 500 and 200 are too long
// and 100 is left.
long double ScaleBarLength(const Frame& frame) {
  const long double longest = static_cast<long double>(LongestScaleBar) / frame.scale;
  long double power = std::pow(10.0L, std::floor(std::log10(longest)));
  // log10 of a value just below a power of ten may round up to it.
  if (power > longest) power /= 10;
  for (const long double step : {5.0L, 2.0L}) {
    if (step * power <= longest) return step * power;
  }
  return power;
}

std::string SvgPicture(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced,
                       const std::string& pointName, const std::string& reducedName) {
  const Frame frame = FitFrame(original, reduced);
  // The same two texts serve as size and as viewBox, so one drawing unit is one pixel.
  const std::string w = PixelText(frame.width);
  const std::string h = PixelText(frame.height);
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " +
         w + " " + h + "\">\n";
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  // Four pixels wide under a line of one, so about 1.5 pixels of colour show on either side where
  // the two coincide.
  svg += "<polyline class=\"reduced\" fill=\"none\" stroke=\"" + std::string(ReducedColour) +
         "\" stroke-width=\"4\" stroke-linejoin=\"round\" points=\"" + PointsAttribute(frame, reduced) + "\"/>\n";
  svg += "<g class=\"kept\" fill=\"" + std::string(ReducedColour) + "\">\n";
  for (const PlotPoint& p : reduced) {
    const Pixel px = ToPixel(frame, p);
    svg += "<circle cx=\"" + PixelText(px.x) + "\" cy=\"" + PixelText(px.y) + "\" r=\"4.5\"/>\n";
  }
  svg += "</g>\n";
  svg += OriginalLayers(frame, original);
  // The names come from outside and are escaped; the counts are digits and fixed words. This row's
  // baseline lies 20 pixels above that of the scale row.
  svg += "<text x=\"" + PixelText(Margin) + "\" y=\"" + PixelText(frame.height - 32) +
         "\" font-family=\"sans-serif\" font-size=\"14\">" + EscapeText(pointName) + ": " +
         CountText(original.size(), "point") + " (thin); " + EscapeText(reducedName) + ": " +
         CountText(reduced.size(), "point") + " kept (bold)</text>\n";
  svg += ScaleRow(frame);
  svg += "</svg>\n";
  return svg;
}

}  // namespace kavrin::plot
