#include "plot/svg_picture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kavrin::plot {
namespace {

using Line = std::vector<PlotPoint>;

struct FrameCase {
  const char* name;
  Line original;
  Line reduced;
  double scale;  // pixels per unit
  double width;
  double height;
};

const FrameCase kFrames[] = {
    {"a square extent fills the drawing", {{0, 0}, {10, 10}}, {}, 96, 992, 1020},
    {"a wide extent: the longer side decides", {{0, 0}, {100, 10}}, {}, 9.6, 992, 156},
    {"a tall, narrow extent keeps room for the caption", {{0, 0}, {1, 100}}, {}, 9.6, 420, 1020},
    {"the reduced line widens the extent", {{0, 0}, {5, 5}}, {{0, 0}, {10, 10}}, 96, 992, 1020},
    {"all points in one place", {{3, 4}, {3, 4}}, {{3, 4}}, 1, 420, 60},
    {"survey coordinates one metre apart", {{4512345.678L, 5678901.234L}, {4512346.678L, 5678901.234L}}, {}, 960,
     992, 60},
};

TEST(FitFrameTest, OneScaleForBothAxes) {
  for (const FrameCase& c : kFrames) {
    const Frame frame = FitFrame(c.original, c.reduced);
    EXPECT_NEAR(static_cast<double>(frame.scale), c.scale, 1e-9) << c.name;
    EXPECT_NEAR(frame.width, c.width, 1e-9) << c.name;
    EXPECT_NEAR(frame.height, c.height, 1e-9) << c.name;
  }
}

TEST(FitFrameTest, TheExtentMeetsTheMarginsAndIsCentred) {
  for (const FrameCase& c : kFrames) {
    const Frame frame = FitFrame(c.original, c.reduced);
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (const Line* line : {&c.original, &c.reduced}) {
      for (const PlotPoint& p : *line) {
        const Pixel px = ToPixel(frame, p);
        left = std::min(left, px.x);
        right = std::max(right, px.x);
        top = std::min(top, px.y);
        bottom = std::max(bottom, px.y);
      }
    }
    EXPECT_NEAR(left, frame.width - right, 1e-9) << c.name;
    EXPECT_GE(left, Margin - 1e-9) << c.name;
    EXPECT_NEAR(top, Margin, 1e-9) << c.name;
    EXPECT_NEAR(bottom, frame.height - Margin - CaptionHeight, 1e-9) << c.name;
  }
}

TEST(ToPixelTest, NorthIsUpAndEastIsRight) {
  const Frame frame = FitFrame({{0, 0}, {10, 10}}, {});
  const Pixel southWest = ToPixel(frame, {0, 0});
  const Pixel northEast = ToPixel(frame, {10, 10});
  EXPECT_LT(southWest.x, northEast.x);
  EXPECT_GT(southWest.y, northEast.y);
}

// A millimetre at seven-digit coordinates must still show: the minimum is
// taken off in the working precision, not after rounding to a float.
TEST(ToPixelTest, SurveyCoordinatesKeepTheirDecimals) {
  const Frame frame = FitFrame({{4512345.678L, 5678901.234L}, {4512346.678L, 5678902.234L}}, {});
  const Pixel a = ToPixel(frame, {4512345.678L, 5678901.234L});
  const Pixel b = ToPixel(frame, {4512345.679L, 5678901.235L});
  EXPECT_NEAR(b.x - a.x, 0.96, 1e-6);
  EXPECT_NEAR(a.y - b.y, 0.96, 1e-6);
}

int Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST(SvgPictureTest, BothLinesTheKeptPointsAndTheCounts) {
  const Line original = {{0, 0}, {1, 3}, {2, 0}, {10, 0}};
  const Line reduced = {{0, 0}, {10, 0}};
  const std::string svg = SvgPicture(original, reduced);
  const Frame frame = FitFrame(original, reduced);
  const auto pixel = [&](PlotPoint p) {
    char text[64];
    const Pixel px = ToPixel(frame, p);
    std::snprintf(text, sizeof text, "%.2f,%.2f", px.x, px.y);
    return std::string(text);
  };
  EXPECT_NE(svg.find("<polyline class=\"original\" fill=\"none\" stroke=\"#a0a0a0\" stroke-width=\"1\""),
            std::string::npos);
  EXPECT_NE(svg.find("points=\"" + pixel(original[0]) + " " + pixel(original[1]) + " " + pixel(original[2]) + " " +
                     pixel(original[3]) + "\""),
            std::string::npos);
  EXPECT_NE(svg.find("<polyline class=\"reduced\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2.5\""),
            std::string::npos);
  EXPECT_NE(svg.find("points=\"" + pixel(reduced[0]) + " " + pixel(reduced[1]) + "\""), std::string::npos);
  EXPECT_EQ(Count(svg, "<circle "), 2);
  EXPECT_NE(svg.find(">grey: 4 points read; black: 2 points kept</text>"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(SvgPictureTest, OnePointIsNotPlural) {
  EXPECT_NE(SvgPicture({{1, 1}}, {{1, 1}}).find(">grey: 1 point read; black: 1 point kept</text>"),
            std::string::npos);
}

}  // namespace
}  // namespace kavrin::plot
