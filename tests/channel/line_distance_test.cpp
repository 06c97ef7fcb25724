/*
 * Table-driven checks of LineDistance, which takes points A, F and J as x, y pairs and measures J
 * against the endless line through A and F. Inputs pass from decimal text through ParseNumber and
 * Store, so they carry the same rounding as stored values. One table pins exact results, the other
 * the error number and place when a value is too large.
 */
#include "channel/line_distance.h"

#include <gtest/gtest.h>

#include "points/number_text.h"

namespace kavrin {
namespace {

StoredReal S(const char* text) { return Store(ParseNumber(text).value); }

struct DistanceCase {
  const char* name;
  const char* a[2];
  const char* f[2];
  const char* j[2];
  // Can differ from true geometry: for J at (500, 0.001), |FJ| is about 500 and k = 2 gives 500 *
  // 2^-19, about 0.00095.
  Working distance;  // the stored result, exactly
};

// Exact stored results. Near the line they come in coarse steps of
// |FJ| * sqrt(k * 2^-39); any moved rounding point changes these bits.
const DistanceCase kDistances[] = {
    {"right angle at F", {"0", "0"}, {"10", "0"}, {"10", "7"}, 7.0L},
    {"above the segment, just below 3", {"0", "0"}, {"10", "0"}, {"4", "3"}, 0xb.ffffffffep-2L},
    {"beyond F, just above 2", {"0", "0"}, {"10", "0"}, {"15", "2"}, 0x8.000000001p-2L},
    {"behind A, below 2", {"0", "0"}, {"10", "0"}, {"-5", "2"}, 0xf.fffffffe7p-3L},
    {"on the line beyond F", {"0", "0"}, {"10", "0"}, {"15", "0"}, 0.0L},
    {"on the line between", {"0", "0"}, {"10", "0"}, {"3", "0"}, 0.0L},
    {"J on F", {"0", "0"}, {"10", "5"}, {"10", "5"}, 0.0L},
    {"A on F", {"3", "4"}, {"3", "4"}, {"10", "5"}, 0.0L},
    {"the step near the line, not 0.001", {"0", "0"}, {"1000", "0"}, {"500", "0.001"}, 0xf.a00000002p-14L},
    {"collinear probe far behind the anchor", {"-502.19", "-1004.28"}, {"-515.93", "-1031.76"},
     {"341.93", "683.96"}, 0xd.3efd48ca4p-10L},
    {"exactly the width from the line", {"0", "0"}, {"2", "0"}, {"1", "1"}, 1.0L},
};

TEST(LineDistanceTest, StoredResultsAreExact) {
  for (const DistanceCase& c : kDistances) {
    const StoredReal d = LineDistance(S(c.a[0]), S(c.a[1]), S(c.f[0]), S(c.f[1]), S(c.j[0]), S(c.j[1]));
    // Compares with no tolerance, since a near match would hide a moved rounding point.
    EXPECT_EQ(LoadStored(d), c.distance) << c.name;
  }
}

struct OverflowCase {
  const char* name;
  const char* a[2];
  const char* f[2];
  const char* j[2];
  // Tells the cases apart, as they all share number 205.
  Location where;
};

const OverflowCase kOverflows[] = {
    {"lenFJ too large", {"0", "0"}, {"1e38", "1e38"}, {"-1e38", "0"}, where::StoreLenFJ},
    {"lenAF too large", {"-1.2e38", "-1.2e38"}, {"1e38", "1e38"}, {"1e38", "0"}, where::StoreLenAF},
    {"negCos too large: sizes far apart", {"1e21", "3e20"}, {"0", "0"}, {"1e-30", "0"}, where::StoreNegCos},
};

TEST(LineDistanceTest, TooLargeStoredValueStopsTheRunWith205) {
  for (const OverflowCase& c : kOverflows) {
    try {
      LineDistance(S(c.a[0]), S(c.a[1]), S(c.f[0]), S(c.f[1]), S(c.j[0]), S(c.j[1]));
      // Reached only if nothing was thrown; without it a missing error would pass unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.Number(), 205) << c.name;
      EXPECT_EQ(e.Where().offset, c.where.offset) << c.name;
      EXPECT_EQ(e.Where().segment, c.where.segment) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavrin
