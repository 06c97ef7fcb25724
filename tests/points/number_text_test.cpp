/*
 * Checks the reading of number tokens, their storing and their writing back as text against
 * expected results spelled out case by case. Most tests walk a table whose rows pair a label with
 * an input and its result, and print the label when a check fails. The hardest roundings are built
 * at run time as exact decimals, so the expected bits follow from integer arithmetic. Fixed-point
 * rows go through ParseNumber and Store before they are formatted, so a change in either can show
 * up there. The tests share only constant tables and need no order among themselves.
 */
#include "points/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "points/exact_decimal.h"

namespace kavrin {
namespace {

struct NumberCase {
  const char* name;
  const char* text;
  Working value;
};

// Long double literals are correctly rounded by the compiler, so they are an
// independent check of the conversion's rounding. The denormal is given by
// its bits: where long double is wider than x87's, its literal is rounded
// to 64 bits on the way, not to the denormals' own precision.
const NumberCase kNumbers[] = {
    {"integer", "12", 12.0L},
    {"negative with decimals", "-3.5", -3.5L},
    {"plus sign", "+7", 7.0L},
    {"leading point", ".5", 0.5L},
    {"trailing point", "5.", 5.0L},
    {"upper-case exponent with sign", "1E+3", 1000.0L},
    {"lower-case negative exponent", "25e-1", 2.5L},
    {"lone point", ".", 0.0L},
    {"signed lone point", "-.", -0.0L},
    {"lone point with exponent", ".e7", 0.0L},
    {"hexadecimal exponent", "1e$A", 1e10L},
    {"negative hexadecimal exponent, lower-case digits", "1E-$a", 1e-10L},
    {"correctly rounded tenth", "0.1", 0.1L},
    {"correctly rounded beyond 19 digits", "3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288L},
    {"a long zero run is still exact", "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000001e84", 1.0L},
    {"exponent with leading zeros", "1e0000000000000000003", 1000.0L},
    {"largest exponent", "0e4998", 0.0L},
    {"largest hexadecimal exponent ($1386 = 4998)", "0e$1386", 0.0L},
    {"smallest exponent", "1e-4998", 0.0L},
    {"largest below the extended range", "1e4932", 1e4932L},
    {"tiny values become denormals silently", "1e-4940", WorkingFromParts(false, 0x663278e62, -16445)},
};

TEST(ParseNumberTest, ReadsTheWholeToken) {
  for (const NumberCase& c : kNumbers) {
    const ParsedNumber got = ParseNumber(c.text);
    EXPECT_TRUE(got.ok) << c.name;
    // There is no tolerance: a result one unit off in the last bit fails.
    EXPECT_EQ(got.value, c.value) << c.name;
    // Minus zero compares equal to zero, so only this line tells "-." (minus zero) from "."
    // (zero).
    EXPECT_EQ(std::signbit(static_cast<long double>(got.value)), std::signbit(static_cast<long double>(c.value))) << c.name;
  }
}

// The roundings that need every digit, each at a value whose rounding is
// known exactly: ties at 64 bits and a hair either side of them, beyond the
// kept digits too, the denormals' own precision and the ends of the range.
struct ExactCase {
  const char* name;
  // Owns its characters, unlike the other tables' literals, because the tokens are computed at run
  // time.
  std::string text;
  // When this is false the test stops after checking ok, and the three fields below are
  // placeholders.
  bool number;  // false: beyond the extended range
  bool negative;
  std::uint64_t significand;  // the value is significand * 2^exponent
  int exponent;
};

std::vector<ExactCase> ExactCases() {
  using test_decimal::Above;
  using test_decimal::Below;
  using test_decimal::ExactDecimal;
  using test_decimal::ScientificToken;
  using test_decimal::U128;
  // Needs the 128-bit type: 2^64 is one more than 64 bits hold, and the ties below take 65 bits.
  const U128 two64 = U128{1} << 64;
  // The smallest significand with its leading bit set; with exponent -63 it stands for 1, with
  // -16445 for the smallest normal value.
  const std::uint64_t top = std::uint64_t{1} << 63;
  const std::uint64_t all = ~std::uint64_t{0};
  // 1 * 2^-16446 is half of 2^-16445, midway between zero and the smallest denormal. Zero counts
  // as the even neighbour.
  const auto halfSmallest = ExactDecimal(1, -16446);
  // (2^65 - 3) * 2^-16446 equals (2^64 - 1.5) * 2^-16445, midway between the significands all - 1
  // and all. The even one is all - 1, so the bare tie goes down and any non-zero digit after it
  // must push it up.
  const auto mostDigits = ExactDecimal(2 * two64 - 3, -16446);  // 11515 significant digits
  const auto tieDown = ExactDecimal(two64 + 1, -64);            // 1 + 2^-64
  // 1 + 3 * 2^-64 lies midway between top + 1 and top + 2 at exponent -63. The even one is top +
  // 2, so this tie goes up where tieDown goes down; together they catch a rule that always rounds
  // halves one way.
  const auto tieUp = ExactDecimal(two64 + 3, -64);
  // (2^65 - 1) * 2^16319 is (2^64 - 1/2) * 2^16320, half a unit above the largest value. Its even
  // neighbour is 2^16384, which is out of range.
  const auto endOfRange = ExactDecimal(2 * two64 - 1, 16319);   // halfway to 2^16384
  // A row's negative flag must agree with the sign argument given to ScientificToken, which puts
  // the minus into the token.
  return {
      {"the smallest denormal", ScientificToken(ExactDecimal(1, -16445)), true, false, 1, -16445},
      {"half the smallest denormal ties to even: zero", ScientificToken(halfSmallest), true, false, 0, 0},
      {"a hair above half the smallest denormal: the smallest", ScientificToken(Above(halfSmallest, 100)), true, false, 1, -16445},
      {"a hair below half the smallest denormal: minus zero", ScientificToken(Below(halfSmallest, 100), true), true, true, 0, 0},
      {"between the first two denormals ties to the even second", ScientificToken(ExactDecimal(3, -16446)), true, false, 2, -16445},
      {"between the largest denormal and the smallest normal ties to the normal", ScientificToken(ExactDecimal(two64 - 1, -16446)), true, false, top, -16445},
      {"a tie of the most significant digits rounds to even", ScientificToken(mostDigits), true, false, all - 1, -16445},
      {"that tie with a non-zero digit just past the kept ones rounds up", ScientificToken(Above(mostDigits, 0)), true, false, all, -16445},
      {"that tie less a unit just past the kept digits rounds down", ScientificToken(Below(mostDigits, 0), true), true, true, all - 1, -16445},
      {"a tie at 64 bits rounds to even, down", ScientificToken(tieDown), true, false, top, -63},
      {"that tie with a non-zero digit far beyond the kept ones rounds up", ScientificToken(Above(tieDown, 11600)), true, false, top + 1, -63},
      {"a tie at 64 bits rounds to even, up", ScientificToken(tieUp, true), true, true, top + 2, -63},
      {"a hair below that tie, beyond the kept digits, rounds down", ScientificToken(Below(tieUp, 11600)), true, false, top + 1, -63},
      {"a tie of 20 digits, past the one-operation path", "18446744073709551617", true, false, top, 1},
      {"the largest value", ScientificToken(ExactDecimal(two64 - 1, 16320)), true, false, all, 16320},
      {"halfway to 2^16384 rounds to even: beyond the range", ScientificToken(endOfRange), false, false, 0, 0},
      {"a hair below halfway to 2^16384: the largest value", ScientificToken(Below(endOfRange, 30), true), true, true, all, 16320},
      {"a hair above halfway to 2^16384: beyond the range", ScientificToken(Above(endOfRange, 30)), false, false, 0, 0},
  };
}

TEST(ParseNumberTest, RoundsEveryDigitToNearestEven) {
  for (const ExactCase& c : ExactCases()) {
    const ParsedNumber got = ParseNumber(c.text);
    EXPECT_EQ(got.ok, c.number) << c.name;
    if (!c.number) continue;
    // Built from integers, so the expected value does not depend on how a compiler rounds a
    // literal.
    const Working want = WorkingFromParts(c.negative, c.significand, c.exponent);
    EXPECT_EQ(got.value, want) << c.name;
    EXPECT_EQ(std::signbit(static_cast<long double>(got.value)), c.negative) << c.name;
  }
}

struct RejectCase {
  const char* name;
  const char* text;
};

// Several rows sit one step past a limit that kNumbers accepts. The exponent is limited by itself,
// whatever the value: 0e4999 is refused though it would be zero, and $1387 is 4999. In contrast
// 1e4933 has an allowed exponent and fails by its size. The exponent $100000000 is 2^32, which
// would wrap to an acceptable 0 in 32 bits.
const RejectCase kRejected[] = {
    {"comma is not a decimal point", "1,5"},
    {"lone plus", "+"},
    {"lone minus", "-"},
    {"empty text", ""},
    {"exponent without digits", "1e"},
    {"exponent sign without digits", "1e+"},
    {"hexadecimal marker without digits", "1e$"},
    {"not a hexadecimal digit", "1e$G"},
    {"exponent without mantissa", "e5"},
    {"two signs", "--7"},
    {"two points", "1..2"},
    {"a word", "Ende"},
    {"trailing blank", "7 "},
    {"leading blank", " 7"},
    {"fractional exponent", "1e3.5"},
    {"letters after digits", "12abc"},
    {"exponent one above the limit", "0e4999"},
    {"exponent one below the limit", "0e-4999"},
    {"hexadecimal exponent above the limit", "0e$1387"},
    {"exponent beyond 2^31", "0e99999999999"},
    {"hexadecimal exponent beyond 2^32", "0e$100000000"},
    {"value beyond the extended range", "1e4933"},
    {"exponent in range, value beyond the extended range", "1e4999"},
    {"no hexadecimal mantissa", "0x10"},
    {"no infinity", "inf"},
    {"no nan", "nan"},
};

TEST(ParseNumberTest, RejectsWhatIsNotANumberWithValueZero) {
  for (const RejectCase& c : kRejected) {
    const ParsedNumber got = ParseNumber(c.text);
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.value, 0.0L) << c.name;
  }
}

// ParseNumber accepts a far wider range than Store does, so these tokens are valid numbers and the
// error comes only on storing. The last one is just past -2^127.
TEST(ParseNumberTest, TokensBeyondTheStoredRangeStopTheRunWhenStored) {
  for (const char* text : {"2e38", "1e4932", "-1.7014118346047e38"}) {
    const ParsedNumber got = ParseNumber(text);
    // Asserts rather than expects, since a refused token has the value zero and storing that would
    // say nothing about the range.
    ASSERT_TRUE(got.ok) << text;
    EXPECT_THROW(Store(got.value), FatalError) << text;
  }
  // The small end is silent instead: 2.9e-39 is just under the smallest stored value, 2^-128 or
  // about 2.94e-39, and becomes zero.
  EXPECT_EQ(LoadStored(Store(ParseNumber("2.9e-39").value)), 0.0L);
}

struct FixedCase {
  const char* name;
  const char* text;  // read and stored first, as the program does
  const char* fixed;
};

// Expected texts show the stored 40-bit value, not the typed one. 1073741823.999 has 30 integer
// bits, leaving 10 for the fraction: it is held as 1023/1024 = 0.99902 and prints .999. Likewise
// 1e36 is stored slightly below 10^36, so it keeps the fixed form.
const FixedCase kFixed[] = {
    {"zero", "0", "     0.000"},
    {"stored zero has no sign", "-0", "     0.000"},
    {"integer part has a digit", "0.5", "     0.500"},
    {"negative", "-1.5", "    -1.500"},
    {"exact half rounds away from zero", "0.0625", "     0.063"},
    {"negative exact half rounds away from zero", "-0.0625", "    -0.063"},
    {"0.0005 is stored just below the half", "0.0005", "     0.000"},
    {"0.0015 is stored above the half", "0.0015", "     0.002"},
    {"rounding carries into the integer part", "99.9999", "   100.000"},
    {"negative rounding carries", "-0.9996", "    -1.000"},
    {"negative rounding to zero keeps its sign", "-0.0004", "    -0.000"},
    {"smallest stored value", "2.9387358770558e-39", "     0.000"},
    {"ten characters exactly", "-99999.9994", "-99999.999"},
    {"eleven characters are written whole", "999999.9995", "1000000.000"},
    {"negative eleven characters", "-99999.9995", "-100000.000"},
    {"below 2^30 the digits come back", "1073741823.999", "1073741823.999"},
    {"18 digits are exact", "999999999999737856", "999999999999737856.000"},
    {"beyond 18 digits the 18th is rounded and zeros follow", "1e20", "99999999999948619800.000"},
    {"36 digits stay fixed", "1e36", "999999999999966543000000000000000000.000"},
    {"scientific from 1e36 up", "1.5e37", " 1.49999999999910357E+0037"},
    {"negative scientific", "-1.5e37", "-1.49999999999910357E+0037"},
    {"near the largest stored value", "1.7014118346e38", " 1.70141183460005004E+0038"},
};

TEST(FormatFixedTest, WidthTenThreeDecimals) {
  for (const FixedCase& c : kFixed) {
    EXPECT_EQ(FormatFixed(Store(ParseNumber(c.text).value)), c.fixed) << c.name;
  }
}

// The exact decimal of the stored value decides, not a binary estimate of it.
TEST(FormatFixedTest, HalfAtTheThirdDecimalIsSeenExactly) {
  // The excess is 0.488 thousandths, just short of a half, so it rounds down.
  EXPECT_EQ(FormatFixed(Store(1.0L + 0x1p-11L)), "     1.000");  // 1.00048828125
  // 0.0625 is exactly 62.5 thousandths; this lies slightly above it and must round up to 63.
  EXPECT_EQ(FormatFixed(Store(0.0625L + 0x1p-39L)), "     0.063");
  EXPECT_EQ(FormatFixed(Store(0.0005L - 0x1p-50L)), "     0.000");
  EXPECT_EQ(FormatFixed(Store(0x1p-128L)), "     0.000");
  // A non-zero negative value keeps its sign when it rounds to zero, while a stored "-0" prints
  // without one.
  EXPECT_EQ(FormatFixed(Store(-0x1p-128L)), "    -0.000");
}

struct IntegerCase {
  const char* name;
  int n;
  const char* text;
};

// The width of 5 is a minimum: shorter numbers get blanks on the left, and longer ones run past
// the field with all their digits.
const IntegerCase kIntegers[] = {
    {"single digit", 2, "    2"},
    {"zero", 0, "    0"},
    {"negative", -1, "   -1"},
    {"five digits fill the field", 32767, "32767"},
    {"negative five digits are not cut", -32768, "-32768"},
    {"six digits are not cut", 123456, "123456"},
};

TEST(FormatIntegerTest, RightAlignedNeverCut) {
  for (const IntegerCase& c : kIntegers) EXPECT_EQ(FormatInteger(c.n, 5), c.text) << c.name;
}

TEST(FormatIntegerTest, AnyWidth) {
  EXPECT_EQ(FormatInteger(-7, 14), "            -7");
  // The smallest int, written as a difference because 2147483648 does not fit an int. Its
  // magnitude does not either, so a formatter that negates it as an int overflows.
  EXPECT_EQ(FormatInteger(-2147483647 - 1, 11), "-2147483648");
  EXPECT_EQ(FormatInteger(42, 0), "42");
}

}  // namespace
}  // namespace kavrin
