/*
 * Checks how Store rounds a working value to 40 bits, which values it turns into zero and which
 * make it throw error 205, then how stored values compare and how a FatalError is printed. Values
 * are read back with LoadStored, so each row states its result as a working value.
 */
#include "points/stored_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavrin {
namespace {

struct StoreCase {
  const char* name;
  Working in;
  Working stored;
};

// Working values near the rounding point are built from powers of two, so
// each row shows exactly which bits the store looks at.
const StoreCase kStoreCases[] = {
    {"40-bit value stays", 1.0L + 0x1p-39L, 1.0L + 0x1p-39L},
    {"tie rounds away from zero, not to even", 1.0L + 0x1p-40L, 1.0L + 0x1p-39L},
    {"negative tie rounds away from zero", -(1.0L + 0x1p-40L), -(1.0L + 0x1p-39L)},
    {"first dropped bit clear rounds down", 1.0L + 0x1p-40L - 0x1p-63L, 1.0L},
    {"below half with lower bits set rounds down", 1.0L + 0x1p-41L + 0x1p-63L, 1.0L},
    {"carry raises the exponent", 2.0L - 0x1p-40L, 2.0L},
    {"smallest magnitude stays", 0x1p-128L, 0x1p-128L},
    {"just below 2^-128 becomes zero", 0x1p-128L - 0x1p-191L, 0.0L},
    {"tiny negative becomes zero", -0x1p-129L, 0.0L},
    {"negative zero loses its sign", -0.0L, 0.0L},
    {"largest stored value stays", (2.0L - 0x1p-39L) * 0x1p126L, (2.0L - 0x1p-39L) * 0x1p126L},
    {"just below the overflow tie rounds down",
     (2.0L - 0x1p-40L - 0x1p-63L) * 0x1p126L, (2.0L - 0x1p-39L) * 0x1p126L},
    {"extended denormal becomes zero", WorkingFromParts(false, 1, -16445), 0.0L},
};

// Just above 1 the stored values are 2^-39 apart, so 1 + 2^-40 is a tie; to even would give 1, and
// the expected 1 + 2^-39 shows rounding away from zero. The 41st bit alone decides: with it clear,
// even 1 + 2^-40 - 2^-63 goes down to 1.
TEST(StoreTest, RoundsToFortyBits) {
  for (const StoreCase& c : kStoreCases) {
    const Working got = LoadStored(Store(c.in));
    EXPECT_EQ(got, c.stored) << c.name;
    // Zeros of either sign compare equal, so this is what checks that a stored zero has lost its
    // minus.
    EXPECT_EQ(std::signbit(static_cast<long double>(got)), std::signbit(static_cast<long double>(c.stored))) << c.name;
  }
}

struct OverflowCase {
  const char* name;
  Working in;
};

// The first row is the smallest input that overflows: it lies halfway between the largest stored
// value and 2^127, and the tie rounds away into 2^127.
const OverflowCase kOverflowCases[] = {
    {"carry past the largest exponent", (2.0L - 0x1p-40L) * 0x1p126L},
    {"2^127", 0x1p127L},
    {"negative overflow", -0x1p127L},
    {"2e38", 2e38L},
    {"1e4932", 1e4932L},
#if KAVRIN_WORKING_IS_X87  // the software type has no infinity: nothing can make one
    {"infinity", std::numeric_limits<Working>::infinity()},
#endif
};

TEST(StoreTest, TooLargeStopsTheRunWith205AtTheGivenLocation) {
  for (const OverflowCase& c : kOverflowCases) {
    try {
      Store(c.in, where::StoreLenAF);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.Number(), 205) << c.name;
      // The error must carry the location handed to Store, not one of its own.
      EXPECT_EQ(e.Where().segment, where::StoreLenAF.segment) << c.name;
      EXPECT_EQ(e.Where().offset, where::StoreLenAF.offset) << c.name;
    }
  }
}

TEST(StoreTest, StoredValuesCompareByValue) {
  EXPECT_TRUE(Store(1.0L) > Store(0.5L));
  // 2^-41 is a quarter of a stored step above 1, so both sides hold the same value once stored.
  EXPECT_TRUE(Store(1.0L) == Store(1.0L + 0x1p-41L));
  EXPECT_FALSE(Store(1.0L) > Store(1.0L));
  EXPECT_TRUE(StoredReal() == Store(0.0L));
}

TEST(FatalErrorTest, LineHasThreeDigitsAndUpperCaseHexLocation) {
  EXPECT_EQ(FatalErrorLine(FatalError(2, Location{0x0002, 0x00AF})), "Runtime error 002 at 0002:00AF.\r\n");
  EXPECT_EQ(FatalErrorLine(FatalError(205, Location{0xBEEF, 0x0010})), "Runtime error 205 at BEEF:0010.\r\n");
}

}  // namespace
}  // namespace kavrin
