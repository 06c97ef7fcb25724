// Thin against the command line: the same points written as their shortest
// texts into a point file with "Ende" after them, read and reduced by the
// run's own ReadPoints and Reduce, give exactly the point lines of the
// points Thin keeps. Then what Thin refuses, its ways of taking points, and
// many threads at once.
#include "kavrin/thin.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/break_signal.h"
#include "host/files.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/point_writer.h"
#include "run/run.h"

namespace kavrin {
namespace {

using Points = std::vector<Point>;
using Indices = std::vector<std::size_t>;

std::string Shortest(double v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr);
}

// The reduced file kavrin writes for the points and the width argument, or
// the error number it stops with.
struct Reduced {
  std::string file;
  int error = 0;
};

Reduced CommandLine(const Points& points, const std::string& width) {
  std::string pointFile;
  for (const Point& p : points) pointFile += Shortest(p.x) + " " + Shortest(p.y) + " 0\r\n";
  pointFile += "Ende\r\n";
  MemoryReader reader(pointFile);
  const auto data = std::make_unique<RunData>();
  MemoryOutput out;
  MemoryScreen screen;
  NoBreak noBreak;
  Console console(screen, noBreak);
  try {
    data->ChannelWidth = StoreWidth(width);
    ReadPoints(reader, data->points);
    Reduce(*data, out, console);
  } catch (const FatalError& e) {
    return {"", e.Number()};
  }
  return {out.bytes, 0};
}

// The reduced file of the points Thin keeps: their lines, then "Ende",
// which the command line writes whenever it keeps a point here.
Reduced OfThin(const Points& points, const std::string& width) {
  Indices kept;
  try {
    kept = Thin(points, width);
  } catch (const Error& e) {
    return {"", e.Number()};
  }
  MemoryOutput out;
  for (std::size_t i : kept) {
    WritePointLine(out, Store(ParseNumber(Shortest(points[i].x)).value),
                   Store(ParseNumber(Shortest(points[i].y)).value));
  }
  if (!kept.empty()) WriteClosingLine(out);
  return {out.bytes, 0};
}

// Shapes, 0-based as Thin takes them.
Points StraightLine(int n) {
  Points points;
  for (int i = 0; i < n; ++i) points.push_back({3.0 * i - 7.0, 2.0 * i + 1.0});
  return points;
}

Points Zigzag(int n, double height) {
  Points points;
  for (int i = 0; i < n; ++i) points.push_back({1.0 * i, i % 2 == 0 ? height : 0.0});
  return points;
}

struct ThinCase {
  const char* name;
  Points points;
  const char* width;
  Indices kept;
};

const ThinCase kCases[] = {
    {"no point", {}, "1", {}},
    {"one point", {{5, 5}}, "1", {}},
    {"two points more than 1 apart", {{0, 0}, {1, 1}}, "100", {0, 1}},
    {"two points exactly 1 apart once stored", {{0, 0}, {0.6, 0.8}}, "1", {}},
    {"two points 1 apart, whatever the width", {{0, 0}, {0, 1}}, "0.001", {}},
    {"three points: the first two and the last", {{0, 0}, {5, 5}, {9, 0}}, "1", {0, 1, 2}},
    {"stretch, star, counter",
     {{0, 0}, {10, 0}, {20, 0.5}, {30, 0}, {40, 5}, {50, 20}, {60, 35}}, "1", {0, 1, 3, 4, 6}},
    {"a distance equal to the width is inside", {{-10, 0}, {0, 0}, {1, 1}, {2, 0}, {2, 10}}, "1", {0, 1, 3, 4}},
    {"a negative width keeps every point", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, "-1", {0, 1, 2, 3, 4}},
    {"the last point is kept although the line goes on", StraightLine(50), "0.01", {0, 1, 49}},
    {"a zigzag keeps every point", Zigzag(8, 10), "1", {0, 1, 2, 3, 4, 5, 6, 7}},
};

TEST(ThinTest, KeepsWhatTheCommandLineKeeps) {
  for (const ThinCase& c : kCases) {
    EXPECT_EQ(Thin(c.points, c.width), c.kept) << c.name;
    const Reduced cli = CommandLine(c.points, c.width);
    EXPECT_EQ(OfThin(c.points, c.width).file, cli.file) << c.name;
  }
}

// Random lines of every kind the command line can read, up to its 1300
// points (mostly far fewer: a straight one costs the square of its length).
Points RandomLine(std::mt19937_64& random) {
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  const int n = static_cast<int>(std::exp(uniform(0, std::log(1301.0)))) - 1;
  const int kind = std::uniform_int_distribution<int>(0, 4)(random);
  const double scale = std::pow(10.0, uniform(-6, 8));
  Points points;
  double x = uniform(-1e6, 1e6), y = uniform(-1e6, 1e6), heading = uniform(0, 6.3);
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case 0: x += scale; y += 0.5 * scale; break;  // straight
      case 1: x += scale * uniform(-1, 1); y += scale * uniform(-1, 1); break;  // random walk
      case 2: heading += 0.05; x += scale * std::cos(heading); y += scale * std::sin(heading); break;  // a curve
      case 3: x += scale; y += scale * 1e-3 * uniform(-1, 1); break;  // near a line
      default: x = std::round(uniform(0, 3)) * scale; y = std::round(uniform(0, 3)) * scale; break;  // repeats
    }
    // Survey precision some of the time, a double's full precision otherwise.
    points.push_back(kind % 2 == 0 ? Point{std::round(x * 1000) / 1000, std::round(y * 1000) / 1000} : Point{x, y});
  }
  return points;
}

TEST(ThinTest, RandomLinesKeepWhatTheCommandLineKeeps) {
  std::mt19937_64 random(20261225);
  for (int i = 0; i < 150; ++i) {
    const Points points = RandomLine(random);
    const double width = std::pow(10.0, std::uniform_real_distribution<double>(-7, 7)(random));
    const std::string text = Shortest(width);
    const Reduced cli = CommandLine(points, text);
    const Reduced thin = OfThin(points, text);
    ASSERT_EQ(thin.error, cli.error) << "line " << i;
    ASSERT_EQ(thin.file, cli.file) << "line " << i << ", " << points.size() << " points, width " << text;
    // The width as a double is the width as its shortest text.
    ASSERT_EQ(Thin(points, text), Thin(points, width)) << "line " << i;
  }
}

struct Refusal {
  Error::Cause cause = Error::Cause::TooLarge;
  int number = 0;
  std::ptrdiff_t index = 0;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class Call>
std::optional<Refusal> RefusalOf(Call call) {
  try {
    call();
  } catch (const Error& e) {
    return Refusal{e.Why(), e.Number(), e.Index()};
  }
  return std::nullopt;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Refusal kTooLarge1{Error::Cause::TooLarge, 205, 1};

const struct {
  const char* name;
  Points points;
  double width;
  Refusal refusal;
} kRefusedDoubles[] = {
    {"a coordinate of 2e38", {{0, 0}, {0, 2e38}, {1, 1}}, 1, kTooLarge1},
    {"a coordinate that rounds up to 2^127", {{0, 0}, {-0x1.fffffffffffp126, 0}, {1, 1}}, 1, kTooLarge1},
    {"the two points' distance", {{-1.5e38, 0}, {1.5e38, 0}}, 1, kTooLarge1},
    {"the distance of a probe from its channel's line",
     {{0, 0}, {1, 1}, {1e38, -1e38}, {-1e38, 1e38}}, 1, {Error::Cause::TooLarge, 205, 2}},
    {"an infinite coordinate", {{0, 0}, {1, 1}, {kInfinity, 0}}, 1, {Error::Cause::NotANumber, 0, 2}},
    {"a NaN coordinate", {{kNaN, 0}}, 1, {Error::Cause::NotANumber, 0, 0}},
    {"a width of 0", {}, 0, {Error::Cause::NoWidth, 0, -1}},
    {"a width of -0", {}, -0.0, {Error::Cause::NoWidth, 0, -1}},
    {"a width that stores as zero", {}, 1e-39, {Error::Cause::NoWidth, 0, -1}},
    {"a NaN width, which writes no number", {}, kNaN, {Error::Cause::NoWidth, 0, -1}},
    {"an infinite width, which writes no number", {}, kInfinity, {Error::Cause::NoWidth, 0, -1}},
    {"a width of 2e38", {}, 2e38, {Error::Cause::TooLarge, 205, -1}},
    {"the width before the points", {{0, 2e38}}, 0, {Error::Cause::NoWidth, 0, -1}},
};

const struct {
  const char* name;
  std::vector<TextPoint> points;
  const char* width;
  Refusal refusal;
} kRefusedTexts[] = {
    {"a word", {{"0", "0"}, {"Ende", "0"}}, "1", {Error::Cause::NotANumber, 0, 1}},
    {"a token with a blank", {{" 1", "0"}}, "1", {Error::Cause::NotANumber, 0, 0}},
    {"a decimal comma", {{"1,5", "0"}}, "1", {Error::Cause::NotANumber, 0, 0}},
    {"1e39", {{"0", "0"}, {"1", "1e39"}}, "1", kTooLarge1},
    {"a width that is not a number", {}, "eins", {Error::Cause::NoWidth, 0, -1}},
    {"a width of 0.0", {}, "0.0", {Error::Cause::NoWidth, 0, -1}},
    {"a width of 1e39", {}, "1e39", {Error::Cause::TooLarge, 205, -1}},
};

TEST(ThinTest, RefusesWhatTheCommandLineRefuses) {
  for (const auto& c : kRefusedDoubles) {
    EXPECT_EQ(RefusalOf([&] { Thin(c.points, c.width); }), c.refusal) << c.name;
  }
  for (const auto& c : kRefusedTexts) {
    EXPECT_EQ(RefusalOf([&] { Thin(c.points, std::string_view(c.width)); }), c.refusal) << c.name;
  }
  // And where the command line stops with 205, so does Thin.
  for (const auto& c : kRefusedDoubles) {
    if (c.refusal.number == 205 && c.refusal.index >= 0) {
      EXPECT_EQ(CommandLine(c.points, "1").error, 205) << c.name;
    }
  }
}

TEST(ThinTest, TextAndDoublesAreTheSameNumbers) {
  const std::vector<TextPoint> text = {{"0", "0"}, {"10", "0"}, {"20", "0.5"}, {"30", "0"}, {"4e1", "5"},
                                       {"+50", "20.000"}, {"60", "3.5E1"}};
  const Points doubles = {{0, 0}, {10, 0}, {20, 0.5}, {30, 0}, {40, 5}, {50, 20}, {60, 35}};
  EXPECT_EQ(Thin(text, "1"), Thin(doubles, 1.0));
  EXPECT_EQ(Thin(text, 1.0), Thin(doubles, "1"));
}

// A tie between two stored values: as a double it would round away from
// zero, but its text lies below it and rounds down, and the text decides.
TEST(ThinTest, ADoubleHalfwayBetweenTwoStoredValuesTakesItsText) {
  const double tie = 4194304.001194;
  const StoredReal text = Store(ParseNumber("4194304.001194").value);
  EXPECT_NE(Store(static_cast<Working>(tie)), text) << "not a tie";
  EXPECT_EQ(StoreShortestText(tie, where::Store), text);
  // The probe (10, tie) at a right angle from the float end (10, 0) lies
  // exactly its stored y off the line: on the width, so inside, only as text.
  const Points points = {{-10, 0}, {0, 0}, {10, tie}, {10, 0}};
  EXPECT_EQ(Thin(points, "4194304.001194"), (Indices{0, 1, 3}));
  EXPECT_EQ(OfThin(points, "4194304.001194").file, CommandLine(points, "4194304.001194").file);

  // A tie read from 15 digits, whose exact value (-3115673569256800256,
  // what plain std::to_chars writes, as long) would round away: its
  // shortest digits are the text's.
  const double read = -311567356925680e4;
  EXPECT_EQ(StoreShortestText(read, where::Store), Store(ParseNumber("-311567356925680e4").value));
  EXPECT_NE(StoreShortestText(read, where::Store), Store(ParseNumber("-3115673569256800256").value));
}

// The same points given as records of three doubles, as two separate
// arrays, backwards and unaligned.
TEST(ThinTest, StridedPointsAreThePoints) {
  std::mt19937_64 random(7);
  Points points;
  for (int i = 0; i < 500; ++i) {
    points.push_back({std::uniform_real_distribution<double>(0, 100)(random),
                      std::uniform_real_distribution<double>(0, 100)(random)});
  }
  const Indices expected = Thin(points, 1.0);
  const std::size_t n = points.size();

  std::vector<std::array<double, 3>> records(n);
  std::vector<double> xs(n), ys(n);
  std::vector<char> unaligned(1 + 16 * n);
  for (std::size_t i = 0; i < n; ++i) {
    records[i] = {-1.0, points[i].x, points[i].y};
    xs[i] = points[i].x;
    ys[i] = points[i].y;
    std::memcpy(&unaligned[1 + 16 * i], &points[i].x, 8);
    std::memcpy(&unaligned[9 + 16 * i], &points[i].y, 8);
  }
  std::vector<std::array<double, 2>> backwards(n);
  for (std::size_t i = 0; i < n; ++i) backwards[n - 1 - i] = {points[i].x, points[i].y};

  const struct {
    const char* name;
    StridedPoints view;
  } layouts[] = {
      {"records of three", {&records[0][1], sizeof records[0], &records[0][2], sizeof records[0], n}},
      {"two arrays", {xs.data(), sizeof(double), ys.data(), sizeof(double), n}},
      {"backwards", {&backwards[n - 1][0], -16, &backwards[n - 1][1], -16, n}},
      {"unaligned", {&unaligned[1], 16, &unaligned[9], 16, n}},
  };
  for (const auto& layout : layouts) {
    EXPECT_EQ(Thin(layout.view, 1.0), expected) << layout.name;
    EXPECT_EQ(Thin(layout.view, "1"), expected) << layout.name;
  }
}

// Every thread thins lines of its own, over and over, while the others do:
// each gets what one thread alone gets.
TEST(ThinTest, ThreadsThinAtOnce) {
  std::mt19937_64 random(99);
  std::vector<Points> lines;
  std::vector<Indices> alone;
  for (int i = 0; i < 16; ++i) {
    lines.push_back(RandomLine(random));
    if (lines.back().size() > 300) lines.back().resize(300);
    lines.back().push_back({1e37, -1e37});  // and some stop with 205
    if (i % 2 == 0) lines.back().pop_back();
    std::optional<Refusal> refused = RefusalOf([&] { alone.push_back(Thin(lines.back(), 0.5)); });
    if (refused) alone.push_back({});
  }
  constexpr int kThreads = 8;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const std::size_t line = (i + static_cast<std::size_t>(t)) % lines.size();
          Indices got;
          RefusalOf([&] { got = Thin(lines[line], 0.5); });
          wrong[static_cast<std::size_t>(t)] += got != alone[line];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace kavrin
