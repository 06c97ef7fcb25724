/*
 * Runs ChannelPass on small point lists and compares both its results, the lines for kept points
 * and the marks on the screen, byte for byte. StoreOf turns a list into the pass's input, and
 * LinesOf turns the expected indices into the text to match. A second test breaks off a pass
 * partway.
 */
#include "channel/channel_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/break_at_look.h"
#include "points/number_text.h"
#include "points/point_writer.h"

namespace kavrin {
namespace {

using Points = std::vector<std::pair<double, double>>;

PointStore StoreOf(const Points& points) {
  PointStore store;
  for (std::size_t i = 0; i < points.size(); ++i) {
    store.X[i + 1] = Store(points[i].first);
    store.Y[i + 1] = Store(points[i].second);
  }
  store.PointCount = static_cast<std::int16_t>(points.size());
  return store;
}

std::string LinesOf(const Points& points, const std::vector<int>& indices) {
  MemoryOutput out;
  for (int i : indices) {
    const auto& [x, y] = points[static_cast<std::size_t>(i - 1)];
    // Rounded by Store as in StoreOf, or a printed digit could differ from the pass's own line.
    WritePointLine(out, Store(x), Store(y));
  }
  return out.bytes;
}

// Shapes, 1-based as the pass sees them.
Points StraightLine(int n) {
  Points points;
  // Whole numbers fit the 40 bits exactly, so rounding moves no point off the line.
  for (int i = 1; i <= n; ++i) points.emplace_back(3.0 * i - 7.0, 2.0 * i + 1.0);
  return points;
}

Points Zigzag(int n, double height) {
  Points points;
  // Points i and i + 2 are level, so the one between lies `height` from their line: 10 against a
  // width of 1.
  for (int i = 1; i <= n; ++i) points.emplace_back(i, i % 2 == 0 ? height : 0.0);
  return points;
}

// Flat, with one point raised to `height` at index `tooth`.
Points SquareTooth(int n, int tooth, double height) {
  Points points;
  for (int i = 1; i <= n; ++i) points.emplace_back(i, i == tooth ? height : 0.0);
  return points;
}

const std::string kHome = CursorEscape(1, 1);

std::string Dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

struct PassCase {
  const char* name;
  Points points;
  double width;
  std::vector<int> kept;
  std::string screen;
};

// The first two points and the last are in no `kept` list. Each distance test draws a dot. In the
// first case the anchor is 2: float end 4 holds; float end 5 fails at probe 3, draws a star and
// keeps 4. From 4, float end 6 fails at probe 5, right before it, draws counter 2 and keeps 5. The
// line of 100 tests 1 to 97 probes for float ends 4 to 100, hence 97 * 98 / 2 dots.
const PassCase kPasses[] = {
    {"stretch, star, counter",
     {{0, 0}, {10, 0}, {20, 0.5}, {30, 0}, {40, 5}, {50, 20}, {60, 35}}, 1,
     {4, 5}, "..*." + kHome + "    2" + "."},
    {"a distance equal to the width is inside",
     {{-10, 0}, {0, 0}, {1, 1}, {2, 0}, {2, 10}}, 1,
     {4}, "..." + kHome + "    2"},
    {"just above the width is outside",
     {{-10, 0}, {0, 0}, {1, 1.0000001}, {2, 0}, {2, 10}}, 1,
     {3, 4}, "." + kHome + "    2" + "." + kHome + "    3"},
    {"points on a line that misses the origin",
     {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}}, 1,
     {}, Dots(6)},
    {"collinear points within half a unit",
     {{100, 100}, {110, 110}, {130, 130}, {150, 150}, {200, 200}}, 0.5,
     {}, Dots(3)},
    {"a negative width keeps every point",
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, -1,
     {3, 4}, "." + kHome + "    2" + "." + kHome + "    3"},
    {"three points: no iteration", {{0, 0}, {5, 5}, {9, 0}}, 1, {}, ""},
    {"a long straight line keeps nothing", StraightLine(100), 0.01, {}, Dots(97 * 98 / 2)},
    {"a zigzag keeps every point", Zigzag(8, 10), 1,
     {3, 4, 5, 6, 7},
     "." + kHome + "    2" + "." + kHome + "    3" + "." + kHome + "    4" + "." + kHome + "    5" + "." +
         kHome + "    6"},
    {"a square tooth: counters, then a star", SquareTooth(9, 5, 5), 1,
     {4, 5, 7}, "..." + kHome + "    2" + "." + kHome + "    3" + "." + ".*" + "."},
};

TEST(ChannelPassTest, KeepsAndMarks) {
  for (const PassCase& c : kPasses) {
    const PointStore store = StoreOf(c.points);
    MemoryOutput out;
    MemoryScreen screen;
    NoBreak noBreak;
    Console console(screen, noBreak);
    ChannelPass(store, Store(c.width), out, console);
    console.Flush();
    EXPECT_EQ(out.bytes, LinesOf(c.points, c.kept)) << c.name;
    EXPECT_EQ(screen.bytes, c.screen) << c.name;
  }
}

TEST(ChannelPassTest, ABreakIsActedOnAtTheMarkItArrivesAt) {
  const PointStore store = StoreOf(StraightLine(50));
  MemoryOutput out;
  MemoryScreen screen;
  BreakAtLook breaks(5);
  Console console(screen, breaks);
  EXPECT_THROW(ChannelPass(store, Store(1.0L), out, console), BreakRequest);
  // No Flush comes before this, yet the five dots must stand ahead of the ^C.
  console.ShowBreak();
  EXPECT_EQ(screen.bytes, Dots(5) + "^C\r\n");
}

}  // namespace
}  // namespace kavrin
