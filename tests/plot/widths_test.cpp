/*
 * Checks the arithmetic around a list of widths: parsing lists, ranges and counts, matching a
 * reduction to its original, rounding points as printed, and finding the dropped point farthest
 * from the new line. The helpers reduce a parsed list to its texts or its refusal message, so most
 * tests are tables of strings. Indices found by matching have the same form as the kept indices
 * that the distance search takes: ascending positions in the original.
 */
#include "plot/widths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::plot {
namespace {

// Keeps the text of each width and not its value, because the spelling the user gave must survive
// sorting and the removal of duplicates.
std::vector<std::string> Texts(std::string_view list) {
  std::vector<std::string> texts;
  for (const Width& w : ParseWidthList(list).widths) texts.push_back(w.text);
  return texts;
}

// Returns the message of the refusal, or "taken" when the list was accepted.
std::string Refusal(std::string_view list) {
  try {
    ParseWidthList(list);
  } catch (const PlotError& e) {
    return e.Message();
  }
  return "taken";
}

const struct {
  // A range is spaced by equal factors. For 0.1..100x5 the factor is the fourth root of 1000,
  // about 5.62, which gives 0.562, 3.16 and 17.8 between the ends. In the narrow range the inner
  // widths all round to 1.00, the same value as the first end, so two remain of fifty.
  const char* name;
  const char* list;
  std::vector<std::string> widths;
} kLists[] = {
    {"one width", "5", {"5"}},
    {"a list comes sorted by value", "10,0.5,-2,1e0", {"-2", "0.5", "1e0", "10"}},
    {"the same stored value once, as first given", "2,2.0,+2", {"2"}},
    {"a range keeps its ends as given", "1..1000x4", {"1", "10", "100", "1000"}},
    {"three significant digits between the ends", "0.1..100x5", {"0.1", "0.562", "3.16", "17.8", "100"}},
    {"a narrow range gives each rounded width once", "1..1.001x50", {"1", "1.001"}},
};

TEST(ParseWidthListTest, ListsAndRanges) {
  for (const auto& c : kLists) EXPECT_EQ(Texts(c.list), c.widths) << c.name;
  // The flag tells how the list was written, not how many widths it holds: both texts give three.
  EXPECT_TRUE(ParseWidthList("1..2x3").range);
  EXPECT_FALSE(ParseWidthList("1,2,3").range);
}

const struct {
  // A list is refused as a whole for its first bad width, even if others are good. Ranges need
  // positive ends in rising order, since equal factors cannot lead from or across zero.
  const char* name;
  const char* list;
  const char* message;
} kRefused[] = {
    {"a decimal comma splits the list", "1,5,x", "width 'x' is not a number; kavrin would not reduce with it"},
    {"an empty list", "", "width '' is not a number; kavrin would not reduce with it"},
    {"below the stored range", "1e-39", "width '1e-39' is zero once stored; kavrin would not reduce with it"},
    {"2^127 once stored", "1.70142e38",
     "width '1.70142e38' is beyond the stored range; kavrin would stop with run-time error 205"},
    {"a range downwards", "10..1x5", "range '10..1x5': its ends must be 0 < A < B"},
    {"a range without a count", "1..10x", "range '1..10x': the count after x must be 2 to 1000"},
    {"a range of too many", "1..10x1001", "range '1..10x1001': the count after x must be 2 to 1000"},
    {"a bad end of a range", "1..tenx5", "width 'ten' is not a number; kavrin would not reduce with it"},
};

TEST(ParseWidthListTest, WhatKavrinWouldRefuse) {
  for (const auto& c : kRefused) EXPECT_EQ(Refusal(c.list), c.message) << c.name;
  // Just below 2^127, about 1.701412e38, and so still within the stored range; the refused
  // 1.70142e38 lies just above it.
  EXPECT_EQ(Refusal("1.70141e38"), "taken");
}

const struct {
  const char* name;
  const char* text;
  // Empty when the text is refused. A number too long for an int must be refused like any other,
  // without wrapping round into the limits.
  std::optional<int> count;
} kCounts[] = {
    {"the lowest", "2", 2},
    {"the highest", "1000", 1000},
    {"leading zeros", "0007", 7},
    {"below the lowest", "1", std::nullopt},
    {"above the highest", "1001", std::nullopt},
    {"beyond any int", "99999999999999999999", std::nullopt},
    {"empty", "", std::nullopt},
    {"a sign", "+5", std::nullopt},
    {"negative", "-5", std::nullopt},
    {"a blank before", " 5", std::nullopt},
    {"text after", "5x", std::nullopt},
    {"a decimal point", "5.0", std::nullopt},
};

TEST(ParseCountTest, DigitsAloneWithinTheLimits) {
  for (const auto& c : kCounts) EXPECT_EQ(ParseCount(c.text, 2, 1000), c.count) << c.name;
}

TEST(MatchReductionTest, EachKeptPointIsTheNextOfTheOriginal) {
  // (1, 1) occurs twice, so a match by value alone would not be enough: the second kept one has to
  // be found at index 3, after the first at index 1.
  const std::vector<PlotPoint> original = {{0, 0}, {1, 1}, {2, 0}, {1, 1}, {4, 0}};
  const auto match = [&](std::vector<PlotPoint> reduced) { return MatchReduction(original, reduced); };
  EXPECT_EQ(match({{0, 0}, {1, 1}, {1, 1}, {4, 0}}).indices, (std::vector<std::size_t>{0, 1, 3, 4}));
  // npos means that every reduced point was matched, which holds for an empty reduction as well.
  EXPECT_EQ(match({}).mismatch, Matching::npos);
  EXPECT_EQ(match({{0, 0}, {3, 3}}).mismatch, 1u) << "not a point of the original";
  // The mismatch is a position in the reduced line. Here the first three points match indices 0, 2
  // and 3, and no (1, 1) is left for the fourth, which is number 3.
  EXPECT_EQ(match({{0, 0}, {2, 0}, {1, 1}, {1, 1}}).mismatch, 3u) << "a point once more than it occurs";
  EXPECT_EQ(match({{4, 0}, {0, 0}}).mismatch, 1u) << "out of order";
}

// Through the writer and the reader: three decimals, halves away from zero.
TEST(AsPrintedTest, TheValuesKavrinPrints) {
  // The reader's value of a printed field: the working value nearest it,
  // which a long double wider than x87's holds exactly.
  const auto read = [](long double field) { return static_cast<long double>(Working(field)); };
  // 1.0005 lies halfway and goes up to 1.001, while -2.00049 goes to -2.000. The seven-digit value
  // shows that large coordinates keep three decimals.
  const std::vector<PlotPoint> printed = AsPrinted({{1.0005L, -2.00049L}, {4512345.6784L, 0}});
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].x, read(1.001L));
  EXPECT_EQ(printed[0].y, -2.0L);
  EXPECT_EQ(printed[1].x, read(4512345.678L));
}

TEST(FarthestDroppedTest, FromTheSegmentThatReplacedThePoint) {
  // Each dropped point is measured against the piece between the kept points on either side of it.
  // With 0, 2 and 5 kept, (1, 0.5) is 0.5 from the first piece, and (20, 0) is the square root of
  // 10 from the second.
  const std::vector<PlotPoint> original = {{0, 0}, {1, 0.5L}, {10, 0}, {12, 0}, {20, 0}, {19, 3}};
  // The dropped point lies behind the start of its piece, so the distance is to the end point (0,
  // 0), 5, and not to the endless line, 4.
  const std::vector<PlotPoint> beyondTheStart = {{0, 0}, {-3, 4}, {10, 0}};
  const std::vector<PlotPoint> equals = {{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}};
  const struct {
    const char* name;
    const std::vector<PlotPoint>& original;
    std::vector<std::size_t> kept;
    std::optional<double> distance;
    std::size_t index;
  } cases[] = {
      {"the largest over all pieces: (20, 0) from (10, 0) to (19, 3)", original, {0, 2, 5}, std::sqrt(10.0), 4},
      {"the largest in the first piece", original, {0, 2, 4, 5}, 0.5, 1},
      {"beyond the start: 4 from the line, 5 from the piece", beyondTheStart, {0, 2}, 5.0, 1},
      {"the first of equals", equals, {0, 4}, 1.0, 1},
      {"none dropped", original, {0, 1, 2, 3, 4, 5}, std::nullopt, 0},
      {"nothing kept", original, {}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<Farthest> got = FarthestDropped(c.original, c.kept);
    ASSERT_EQ(got.has_value(), c.distance.has_value()) << c.name;
    // Both are empty here, as the check above made sure, so there is no distance to compare.
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->distance, *c.distance) << c.name;
    EXPECT_EQ(got->index, c.index) << c.name;
  }
}

}  // namespace
}  // namespace kavrin::plot
