// Named cases of the software extended type with results known exactly, so
// that they hold on every host; kavrin_verify compares it with x87 at length.
#include "points/soft_extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kavrin {
namespace {

// The top bit of a normalised significand. As a value is significand * 2^exponent, Top with
// exponent -63 is 1.
constexpr std::uint64_t Top = std::uint64_t{1} << 63;

// The significand need not have its top bit set: P(false, 1, -64) is simply 2^-64.
SoftExtended P(bool negative, std::uint64_t significand, int exponent) {
  return SoftExtended::FromParts(negative, significand, exponent);
}

// Expected results are written normalised, with the top bit set unless the value is zero, because
// the fields are compared one by one: 15 has to appear as 15 << 60 with exponent -60.
struct Parts {
  bool negative;
  std::uint64_t significand;
  int exponent;
};

void ExpectParts(SoftExtended w, Parts want, const char* name) {
  EXPECT_EQ(w.Negative(), want.negative) << name;
  EXPECT_EQ(w.Significand(), want.significand) << name;
  // A zero has no meaningful exponent, so only its sign and significand are compared; the sign
  // still tells -0 from +0.
  if (want.significand != 0) {
    EXPECT_EQ(w.Exponent(), want.exponent) << name;
  }
}

struct OperationCase {
  const char* name;
  // Worked out when the table is initialised, not in the test body, which only compares.
  SoftExtended got;
  Parts want;
};

// 2^64 - 1 is the largest significand: one more carries to 2^63 at the next
// exponent. 1 + 2^-64 lies exactly halfway between 1 and 1 + 2^-63.
const OperationCase kOperations[] = {
    {"a tie of a sum rounds to even (down)", P(false, Top, -63) + P(false, 1, -64), {false, Top, -63}},
    {"a tie of a sum rounds to even (up)", P(false, Top + 1, -63) + P(false, 1, -64), {false, Top + 2, -63}},
    {"just above the tie rounds up", P(false, Top, -63) + P(false, 5, -66), {false, Top + 1, -63}},
    {"a carry out of the top raises the exponent", P(false, ~std::uint64_t{0}, 0) + P(false, 1, 0), {false, Top, 1}},
    {"x - x is +0", P(true, 12345, 7) - P(true, 12345, 7), {false, 0, 0}},
    {"-0 + -0 is -0", -SoftExtended() + -SoftExtended(), {true, 0, 0}},
    {"total cancellation down to one bit", P(false, Top + 1, 0) - P(false, Top, 0), {false, Top, -63}},
    {"an addend far below rounds away", P(false, Top, 0) - P(false, Top, -200), {false, Top, 0}},
    {"just below a power of two the places halve", P(false, Top, 0) - P(false, 1, -1), {false, ~std::uint64_t{0}, -1}},
    {"a product's tie rounds to even", P(false, (std::uint64_t{1} << 32) + 1, 0) * P(false, (std::uint64_t{1} << 32) + 1, 0),
     {false, Top + (std::uint64_t{1} << 32), 1}},
    {"the sign of a product", P(true, 3, 0) * P(false, 5, 0), {true, 15ull << 60, -60}},
    {"one third", SoftExtended(1) / SoftExtended(3), {false, 0xaaaaaaaaaaaaaaabull, -65}},
    {"two thirds", SoftExtended(2) / SoftExtended(3), {false, 0xaaaaaaaaaaaaaaabull, -64}},
    {"halving is exact", P(true, ~std::uint64_t{0}, 5) / SoftExtended(2), {true, ~std::uint64_t{0}, 4}},
    {"the root of 2", Sqrt(SoftExtended(2)), {false, 0xb504f333f9de6484ull, -63}},
    {"an exact root", Sqrt(SoftExtended(144)), {false, 12ull << 60, -60}},
    {"the root of -0 is -0", Sqrt(-SoftExtended()), {true, 0, 0}},
    {"the most negative 64-bit integer", SoftExtended(std::numeric_limits<std::int64_t>::min()), {true, Top, 0}},
    {"a double denormal is exact", SoftExtended(0x1p-1074), {false, Top, -1074 - 63}},
};

// Two rows by hand: (2^32 + 1)^2 is 2^64 + 2^33 + 1, which at exponent 1 is 2^63 + 2^32 + 1/2, a
// tie that goes down to the even significand. For one third, 2^65 / 3 ends in ...aaaa and 2/3, so
// it rounds up to ...aaab.
TEST(SoftExtendedTest, OperationsRoundToNearestEven) {
  for (const OperationCase& c : kOperations) ExpectParts(c.got, c.want, c.name);
}

struct DoubleCase {
  const char* name;
  SoftExtended in;
  double want;
};

// A double keeps 53 of the 64 bits, so the low 11 are dropped and 0x400 is exactly half a step of
// 0x800. Top + 0x400 goes down to 1.0, the even neighbour, while Top + 0xc00 lies between the
// steps 0x800 and 0x1000 and goes up to the even 0x1000, which is 1 + 2^-51.
const DoubleCase kDoubles[] = {
    {"exact", SoftExtended(0.1), 0.1},
    {"a tie to even, down", P(false, Top + 0x400, -63), 1.0},
    {"a tie to even, up", P(false, Top + 0xc00, -63), 1.0 + 0x1p-51},
    {"above the tie", P(false, Top + 0x401, -63), 1.0 + 0x1p-52},
    {"the carry", P(true, ~std::uint64_t{0}, -63), -2.0},
    {"negative zero", -SoftExtended(), -0.0},
    {"a double denormal", SoftExtended(0x1p-1074) * SoftExtended(3), 3 * 0x1p-1074},
};

TEST(SoftExtendedTest, ToDoubleRoundsToNearestEven) {
  for (const DoubleCase& c : kDoubles) {
    const double got = static_cast<double>(c.in);
    EXPECT_EQ(got, c.want) << c.name;
    // -0.0 == 0.0 holds, so a lost sign would show only here.
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.name;
  }
}

TEST(SoftExtendedTest, ComparesByValue) {
  EXPECT_TRUE(SoftExtended() == -SoftExtended());
  EXPECT_TRUE(SoftExtended(-1) < SoftExtended());
  // Between negative values the larger magnitude is the smaller value.
  EXPECT_TRUE(SoftExtended(-2) < SoftExtended(-1));
  EXPECT_TRUE(P(false, 1, -16445) > SoftExtended());  // an extended denormal
  // 2 against the value just below it: the smaller number has the larger significand, so the
  // exponent must be compared first.
  EXPECT_TRUE(P(false, Top, -62) > P(false, ~std::uint64_t{0}, -63));
  EXPECT_TRUE(SoftExtended(0.5) == P(false, 1, -1));
}

}  // namespace
}  // namespace kavrin
