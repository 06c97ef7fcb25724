/*
 * Checks the way from points to SVG text: FitFrame picks a scale and a size from both lines,
 * ToPixel maps a point into that frame, and SvgPicture writes the elements. The frame tests work
 * on numbers within a tolerance. The picture tests search the finished text and compute the
 * expected coordinates with the same FitFrame and ToPixel, so the frame must be built from the
 * same lines as the picture. A change in attribute order or decimals breaks them even if the
 * picture looks the same.
 */
#include "plot/svg_picture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kavrin::plot {
namespace {

using Line = std::vector<PlotPoint>;

// Two lines and the frame they must share; the sizes are whole drawing sizes in pixels, with
// margins and caption.
struct FrameCase {
  const char* name;
  Line original;
  Line reduced;
  double scale;  // pixels per unit
  double width;
  double height;
};

// The longer side is drawn 960 pixels long. Two margins of 16 make 992 across, and 48 more for the
// caption make 1040 down. For 100 by 10 units the scale is 960 / 100 = 9.6, so the height is 96 +
// 32 + 48 = 176. The width does not go below 420. With no extent at all there is nothing to divide
// by, and the scale is 1.
const FrameCase kFrames[] = {
    {"a square extent fills the drawing", {{0, 0}, {10, 10}}, {}, 96, 992, 1040},
    {"a wide extent: the longer side decides", {{0, 0}, {100, 10}}, {}, 9.6, 992, 176},
    {"a tall, narrow extent keeps room for the caption", {{0, 0}, {1, 100}}, {}, 9.6, 420, 1040},
    {"the reduced line widens the extent", {{0, 0}, {5, 5}}, {{0, 0}, {10, 10}}, 96, 992, 1040},
    {"all points in one place", {{3, 4}, {3, 4}}, {{3, 4}}, 1, 420, 80},
    {"survey coordinates one metre apart", {{4512345.678L, 5678901.234L}, {4512346.678L, 5678901.234L}}, {}, 960,
     992, 80},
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
    // Start values outside any drawing, so the first point replaces all four.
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
    // Equal space on both sides. In the tall case 9.6 pixels stand in a width of 420, which leaves
    // 205.2 on each side; that is why the next check asks for at least the margin and not for
    // exactly the margin.
    EXPECT_NEAR(left, frame.width - right, 1e-9) << c.name;
    EXPECT_GE(left, Margin - 1e-9) << c.name;
    EXPECT_NEAR(top, Margin, 1e-9) << c.name;
    // The caption's room lies below the bottom margin, so only the vertical direction is uneven.
    EXPECT_NEAR(bottom, frame.height - Margin - CaptionHeight, 1e-9) << c.name;
  }
}

TEST(ToPixelTest, NorthIsUpAndEastIsRight) {
  const Frame frame = FitFrame({{0, 0}, {10, 10}}, {});
  const Pixel southWest = ToPixel(frame, {0, 0});
  const Pixel northEast = ToPixel(frame, {10, 10});
  EXPECT_LT(southWest.x, northEast.x);
  // SVG counts y downwards, so the northern point must have the smaller y.
  EXPECT_GT(southWest.y, northEast.y);
}

// A millimetre at seven-digit coordinates must still show: the minimum is
// taken off in the working precision, not after rounding to a float.
TEST(ToPixelTest, SurveyCoordinatesKeepTheirDecimals) {
  const Frame frame = FitFrame({{4512345.678L, 5678901.234L}, {4512346.678L, 5678902.234L}}, {});
  const Pixel a = ToPixel(frame, {4512345.678L, 5678901.234L});
  const Pixel b = ToPixel(frame, {4512345.679L, 5678901.235L});
  // One metre is 960 pixels here, so a millimetre is 0.96. The y difference is taken the other way
  // round because north is up.
  EXPECT_NEAR(b.x - a.x, 0.96, 1e-6);
  EXPECT_NEAR(a.y - b.y, 0.96, 1e-6);
}

// Counts the matches that do not overlap. The regex is a named local because the iterators keep a
// pointer to it.
int Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The scale bar for pixels per unit: the round length drawn at most 160
// pixels long.
const struct {
  // Lengths are 1, 2 or 5 times a power of ten. At 60 pixels a unit, 2 gives 120 and 5 would give
  // 300, so 2 is chosen; at 1.6 a length of 100 gives exactly 160, which is still allowed.
  const char* name;
  long double scale;
  long double length;
} kScaleBars[] = {
    {"1 unit is 96 pixels", 96, 1},
    {"a 5 fits", 30, 5},
    {"a 2 fits, a 5 does not", 60, 2},
    {"exactly 160 pixels", 1.6L, 100},
    {"a millimetre scale", 96000, 0.001L},
    {"continental extent", 960.0L / 4e6L, 500000},
};

TEST(ScaleBarTest, ARoundLengthNoLongerThanTheBar) {
  for (const auto& c : kScaleBars) {
    Frame frame;
    frame.scale = c.scale;
    const long double length = ScaleBarLength(frame);
    // Compared as a ratio, so that one tolerance serves both 0.001 and 500000.
    EXPECT_NEAR(static_cast<double>(length / c.length), 1.0, 1e-12) << c.name;
    // The small slack lets the case of exactly 160 pixels pass if its product rounds up a little.
    EXPECT_LE(static_cast<double>(length * c.scale), LongestScaleBar * (1 + 1e-12)) << c.name;
  }
}

TEST(SvgPictureTest, TheReducedLineUnderTheOriginalTheDotsAndTheNames) {
  const Line original = {{0, 0}, {1, 3}, {2, 0}, {10, 0}};
  const Line reduced = {{0, 0}, {10, 0}};
  const std::string svg = SvgPicture(original, reduced, "p&q.txt", "r.out");
  const Frame frame = FitFrame(original, reduced);
  // Writes a point the way the picture does, "x,y" with the same number format, so whole point
  // lists can be searched for as text.
  const auto pixel = [&](PlotPoint p) {
    const Pixel px = ToPixel(frame, p);
    return PixelText(px.x) + "," + PixelText(px.y);
  };
  const std::size_t reducedAt =
      svg.find("<polyline class=\"reduced\" fill=\"none\" stroke=\"#f08c28\" stroke-width=\"4\"");
  const std::size_t originalAt =
      svg.find("<polyline class=\"original\" fill=\"none\" stroke=\"#1c2838\" stroke-width=\"1\"");
  ASSERT_NE(reducedAt, std::string::npos);
  ASSERT_NE(originalAt, std::string::npos);
  // SVG paints in document order, so what comes later covers what came before. The thin line has
  // to follow the bold one to stay visible.
  EXPECT_LT(reducedAt, originalAt) << "the original is drawn on top";
  EXPECT_NE(svg.find("points=\"" + pixel(original[0]) + " " + pixel(original[1]) + " " + pixel(original[2]) + " " +
                     pixel(original[3]) + "\""),
            std::string::npos);
  EXPECT_NE(svg.find("points=\"" + pixel(reduced[0]) + " " + pixel(reduced[1]) + "\""), std::string::npos);
  // One dot for each kept point, two here; the original's four points get none.
  EXPECT_EQ(Count(svg, "<circle cx=\"[0-9.]+\" cy=\"[0-9.]+\" r=\"4.5\"/>"), 2);
  EXPECT_EQ(Count(svg, "class=\"lone\""), 0);
  // The ampersand of the file name must be escaped, or the SVG would not be well-formed XML.
  EXPECT_NE(svg.find(">p&amp;q.txt: 4 points (thin); r.out: 2 points kept (bold)</text>"), std::string::npos);
  // The end tag with its newline is 7 characters, so nothing may follow it.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(SvgPictureTest, TheStartIsMarkedOnTheFirstPoint) {
  // The first point is neither the leftmost nor the lowest, so a mark put at a corner of the
  // extent would be noticed.
  const Line original = {{5, 5}, {0, 0}, {10, 0}};
  const std::string svg = SvgPicture(original, {}, "p.txt", "r.out");
  const Pixel start = ToPixel(FitFrame(original, {}), original[0]);
  EXPECT_NE(svg.find("<g class=\"start\"><circle cx=\"" + PixelText(start.x) + "\" cy=\"" + PixelText(start.y) +
                     "\" r=\"8.00\" fill=\"none\""),
            std::string::npos);
}

// One point has no line to draw: it must still show.
TEST(SvgPictureTest, ALonePointIsADot) {
  const std::string svg = SvgPicture({{1, 1}}, {}, "p.txt", "r.out");
  // A single point sits in the middle of the least width, 420 / 2 = 210, and on the top margin of
  // 16.
  EXPECT_NE(svg.find("<circle class=\"lone\" cx=\"210.00\" cy=\"16.00\" r=\"2.5\""), std::string::npos);
  EXPECT_NE(svg.find(">p.txt: 1 point (thin); r.out: 0 points kept (bold)</text>"), std::string::npos);
  // When the point is also kept, the larger dot of the reduced line is drawn at the same place.
  EXPECT_NE(SvgPicture({{1, 1}}, {{1, 1}}, "p", "r").find("<circle cx=\"210.00\" cy=\"16.00\" r=\"4.5\"/>"),
            std::string::npos);
}

TEST(SvgPictureTest, TheScaleBarIsDrawnAtItsLength) {
  const Line original = {{0, 0}, {10, 10}};  // 96 pixels a unit: a bar of 1
  const std::string svg = SvgPicture(original, {}, "p.txt", "r.out");
  // The bar starts at the left margin and is 96 pixels long for one unit: 16 + 96 = 112.
  EXPECT_NE(svg.find("<g class=\"scale\" stroke=\"#000000\" stroke-width=\"1.5\" data-length=\"1\">"
                     "<line x1=\"16.00\" y1=\"1028.00\" x2=\"112.00\" y2=\"1028.00\"/>"),
            std::string::npos);
}

}  // namespace
}  // namespace kavrin::plot
