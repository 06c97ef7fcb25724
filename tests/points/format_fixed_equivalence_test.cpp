// FormatFixed against the string-built field it replaced, byte for byte, on
// stored values aimed at its edges: random bit patterns over the whole
// stored range, the stored neighbours of every power of ten (the 1e15 and
// 1e36 changes of form, the 18-digit rounding and its carries, the field
// widening past 10 characters), halves at the third decimal and the values
// beside them, and negative values that round to -0.000.
// KAVRIN_FIXED_VALUES sets how many (the suite runs a slice; the full count
// is run by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "points/format_fixed_by_strings.h"
#include "points/number_text.h"

namespace kavrin {
namespace {

std::uint64_t ValueCount() {
  const char* text = std::getenv("KAVRIN_FIXED_VALUES");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 300000;
}

class StoredValues {
 public:
  explicit StoredValues(std::uint64_t seed) : random_(seed) {}

  StoredReal Next() {
    long double v;
    switch (Pick(6)) {
      case 0: v = AnyStoredValue(); break;
      case 1: v = BesidePowerOfTen(); break;
      case 2: v = HalfAtTheThirdDecimal(); break;
      case 3: v = -Between(0.0L, 0.0005L); break;
      default: v = SurveyCoordinate(); break;
    }
    return Store(Pick(2) == 0 ? v : -v);  // exact: every value made here has 40 bits
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  long double Between(long double lo, long double hi) {
    return RoundTo40Bits(lo + (hi - lo) * static_cast<long double>(random_()) * 0x1p-64L);
  }

  // The significand's top 40 bits, so that Store keeps `w` unchanged.
  static long double RoundTo40Bits(long double w) {
    if (w == 0) return w;
    int e;
    const long double fraction = std::frexp(w, &e);
    return std::ldexp(std::trunc(std::ldexp(fraction, 40)), e - 40);
  }

  // A 40-bit significand with any exponent of the stored range.
  long double AnyStoredValue() {
    const auto m = static_cast<long double>((random_() >> 24) | (std::uint64_t{1} << 39));
    return std::ldexp(m, Pick(126 + 128 + 1) - 128 - 39);
  }

  // A few stored steps either side of 10^j, j from -4 to 38.
  long double BesidePowerOfTen() {
    const long double power = std::pow(10.0L, static_cast<long double>(Pick(43) - 4));
    int e;
    std::frexp(power, &e);
    const long double step = std::ldexp(1.0L, e - 40);
    return RoundTo40Bits(power) + static_cast<long double>(Pick(9) - 4) * step;
  }

  // n + u/16 with u odd is n and a half thousandth after its third decimal
  // (0.0625 = 62.5 thousandths), exactly; one stored step either side too.
  long double HalfAtTheThirdDecimal() {
    const long double n = std::trunc(std::ldexp(static_cast<long double>(random_() >> 11), Pick(35) - 53));
    const long double v = n + static_cast<long double>(2 * Pick(8) + 1) / 16;
    int e;
    std::frexp(v, &e);
    return v + static_cast<long double>(Pick(3) - 1) * std::ldexp(1.0L, e - 40);
  }

  // Coordinates as point files hold them, from centimetres to 10^16, many
  // of them widening the field past 10 characters.
  long double SurveyCoordinate() { return Between(0, std::pow(10.0L, static_cast<long double>(Pick(19) - 2))); }

  std::mt19937_64 random_;
};

TEST(FormatFixedEquivalenceTest, SameTextAsTheStringBuiltField) {
  StoredValues values(0x66697864);
  const std::uint64_t count = ValueCount();
  std::uint64_t scientific = 0, wide = 0;
  int failures = 0;
  for (std::uint64_t i = 0; i < count && failures < 10; ++i) {
    const StoredReal s = values.Next();
    const std::string want = FormatFixedByStrings(s);
    const std::string got = FormatFixed(s);
    scientific += want.size() == 26 && want[2] == '.';
    wide += want.size() > 10;
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "value " << i << " (" << std::hexfloat << static_cast<double>(LoadStored(s)) << "): '"
                    << got << "', the reference '" << want << "'";
    }
  }
  // The edges must be met often, or the values miss what they aim at.
  EXPECT_GT(scientific, count / 100);
  EXPECT_GT(wide, count / 4);
  std::printf("%llu values, %llu scientific, %llu wider than 10\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(scientific), static_cast<unsigned long long>(wide));
}

}  // namespace
}  // namespace kavrin
