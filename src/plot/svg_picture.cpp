#include "plot/svg_picture.h"

#include <algorithm>
#include <cstdio>

namespace kavrin::plot {

namespace {

// Two decimals of a pixel are far below what a screen shows, and the same
// data point always prints the same text in both lines.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string PointsAttribute(const Frame& frame, const std::vector<PlotPoint>& line) {
  std::string text;
  for (const PlotPoint& p : line) {
    const Pixel px = ToPixel(frame, p);
    if (!text.empty()) text += ' ';
    text += Number(px.x) + ',' + Number(px.y);
  }
  return text;
}

std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

Frame FitFrame(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced) {
  const PlotPoint first = original.empty() ? reduced.front() : original.front();
  Working minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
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
  const Working extent = std::max(maxX - minX, maxY - minY);
  Frame frame;
  frame.minX = minX;
  frame.maxY = maxY;
  frame.scale = extent > 0.0L ? static_cast<Working>(DrawingSide) / extent : 1.0L;
  const double drawnWidth = static_cast<double>((maxX - minX) * frame.scale);
  const double drawnHeight = static_cast<double>((maxY - minY) * frame.scale);
  frame.width = std::max(drawnWidth + 2 * Margin, MinimumWidth);
  frame.height = drawnHeight + 2 * Margin + CaptionHeight;
  frame.originX = (frame.width - drawnWidth) / 2;
  return frame;
}

Pixel ToPixel(const Frame& frame, PlotPoint p) {
  // Pixel rows grow downwards, y grows northwards.
  return {frame.originX + static_cast<double>((p.x - frame.minX) * frame.scale),
          Margin + static_cast<double>((frame.maxY - p.y) * frame.scale)};
}

std::string SvgPicture(const std::vector<PlotPoint>& original, const std::vector<PlotPoint>& reduced) {
  const Frame frame = FitFrame(original, reduced);
  const std::string w = Number(frame.width);
  const std::string h = Number(frame.height);
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " +
         w + " " + h + "\">\n";
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  svg += "<polyline class=\"original\" fill=\"none\" stroke=\"#a0a0a0\" stroke-width=\"1\" "
         "stroke-linejoin=\"round\" points=\"" + PointsAttribute(frame, original) + "\"/>\n";
  svg += "<polyline class=\"reduced\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.5\" "
         "stroke-linejoin=\"round\" points=\"" + PointsAttribute(frame, reduced) + "\"/>\n";
  svg += "<g class=\"kept\" fill=\"#000000\">\n";
  for (const PlotPoint& p : reduced) {
    const Pixel px = ToPixel(frame, p);
    svg += "<circle cx=\"" + Number(px.x) + "\" cy=\"" + Number(px.y) + "\" r=\"3.5\"/>\n";
  }
  svg += "</g>\n";
  svg += "<text x=\"" + Number(Margin) + "\" y=\"" + Number(frame.height - 10) +
         "\" font-family=\"sans-serif\" font-size=\"15\" fill=\"#000000\">grey: " +
         Count(original.size(), "point") + " read; black: " + Count(reduced.size(), "point") + " kept</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace kavrin::plot
