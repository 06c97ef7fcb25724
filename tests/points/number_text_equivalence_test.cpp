// ParseNumber against the whole-token strtold conversion it replaced, bit for
// bit, on tokens aimed at the edges of the one-operation path: 19 and 20
// digits, decimal scales of 27 and 28, products that lie exactly on a
// halfway point between two working values and one unit beside it,
// quotients next to one, and the grammar's edges; and on long tokens aimed
// at the exact conversion's roundings. KAVRIN_NUMBER_TOKENS sets how many
// (the suite runs a slice; the full count is run by hand). strtold is the
// reference only where it rounds to the x87 format; elsewhere the exact
// model of tests/reference covers the conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "points/exact_decimal.h"
#include "points/number_text.h"
#include "points/parse_number_by_strtold.h"

namespace kavrin {
namespace {

using test_decimal::U128;

constexpr bool StrtoldIsX87 = std::numeric_limits<long double>::digits == 64;

std::uint64_t TokenCount() {
  const char* text = std::getenv("KAVRIN_NUMBER_TOKENS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 300000;
}

int BitLength(U128 v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

class TokenMaker {
 public:
  explicit TokenMaker(std::uint64_t seed) : random_(seed) {}

  std::string Next() {
    std::string token;
    switch (Pick(8)) {
      case 0: token = DigitsTimesPowerOfTen(RandomDigits(Between(1, 22)), Between(-40, 40)); break;
      case 1: token = MultiplicationTie(); break;
      case 2: token = NearHalfwayQuotient(); break;
      case 3: token = ShortestDigitsOfAValue(); break;
      case 4: token = AtTheLimits(); break;
      case 5: token = DigitsTimesPowerOfTen(RandomDigits(Between(20, 60)), Between(-80, 60)); break;
      default: token = DigitsTimesPowerOfTen(RandomDigits(Between(1, 19)), Between(-30, 30)); break;
    }
    if (Pick(12) == 0) Mutate(token);
    return token;
  }

  // Tokens for the exact conversion, most of them long: on or a hair beside
  // a halfway point between two working values anywhere in the range,
  // digits up to the kept count and beyond it, and both sides of the
  // one-operation path's edges.
  std::string NextLong() {
    switch (Pick(6)) {
      case 0: return LongRandomDigits();
      case 1: {
        const int scale = (Pick(2) == 0 ? 1 : -1) * Between(26, 29);
        return DigitsTimesPowerOfTen(RandomDigits(Between(19, 20)), scale);
      }
      default: return NearHalfwayPoint();
    }
  }

 private:
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  int Pick(int n) { return Between(0, n - 1); }

  std::string RandomDigits(int n) {
    std::string digits;
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + Pick(10));
    if (Pick(4) == 0) digits.replace(0, std::min<std::size_t>(digits.size(), Pick(4)), Pick(4), '0');
    if (Pick(4) == 0) digits.append(static_cast<std::size_t>(Pick(6)), '0');
    return digits;
  }

  // digits * 10^scale in one of the written forms: the point anywhere in the
  // digits or beside them, the rest in a decimal or hexadecimal exponent.
  std::string DigitsTimesPowerOfTen(const std::string& digits, int scale) {
    const int point = Between(0, static_cast<int>(digits.size()));
    const int exponent = scale + static_cast<int>(digits.size()) - point;
    std::string token = Pick(3) == 0 ? (Pick(2) == 0 ? "-" : "+") : "";
    token += digits.substr(0, static_cast<std::size_t>(point));
    if (point < static_cast<int>(digits.size()) || Pick(3) == 0) token += '.';
    token += digits.substr(static_cast<std::size_t>(point));
    if (exponent != 0 || Pick(4) == 0) {
      token += Pick(2) == 0 ? 'e' : 'E';
      if (exponent < 0) token += '-';
      if (exponent >= 0 && Pick(4) == 0) token += '+';
      const unsigned magnitude = static_cast<unsigned>(std::abs(exponent));
      if (Pick(5) == 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, Pick(2) == 0 ? "$%X" : "$%x", magnitude);
        token += hex;
      } else {
        token += std::to_string(magnitude);
      }
    }
    return token;
  }

  // D * 10^s exactly halfway between two working values, or one unit of D
  // beside it: the tie is t * 5^s * 2^q with t * 5^s odd and of 65 bits,
  // so D = t * 2^(q-s).
  std::string MultiplicationTie() {
    const int s = Between(1, 27);
    const U128 five = test_decimal::PowerOfFive(s);
    const U128 lo = ((U128{1} << 64) + five - 1) / five;
    const U128 hi = ((U128{1} << 65) - 1) / five;
    std::uniform_int_distribution<std::uint64_t> pick(0, static_cast<std::uint64_t>((hi - lo) / 2));
    U128 t = lo + 2 * static_cast<U128>(pick(random_));
    if (t % 2 == 0) ++t;
    if (t > hi) t -= 2;
    U128 d = t;
    while (d * 2 < static_cast<U128>(10'000'000'000'000'000'000ULL) && Pick(3) != 0) d *= 2;
    d += static_cast<U128>(Between(-1, 1));
    return DigitsTimesPowerOfTen(test_decimal::DecimalDigits(d), s);
  }

  // D / 10^s next to a halfway point h * 2^-j: D is h * 5^s * 2^(s-j)
  // rounded down or up, of 63 bits.
  std::string NearHalfwayQuotient() {
    const int s = Between(1, 27);
    const U128 h = (U128{1} << 64) | (U128{random_()} | 1);
    const U128 product = h * test_decimal::PowerOfFive(s);  // below 2^128
    const int shift = BitLength(product) - 63;
    const U128 d = (product >> shift) + static_cast<U128>(Pick(2));
    return DigitsTimesPowerOfTen(test_decimal::DecimalDigits(d), -s);
  }

  // A working value written with 17 to 21 significant digits, as programs
  // that write point files print them.
  std::string ShortestDigitsOfAValue() {
    const long double v = std::ldexp(static_cast<long double>(random_()) / 0x1p64L + 0.5L, Between(-90, 90));
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lg", Between(16, 20), Pick(2) == 0 ? v : -v);
    return text;
  }

  // h * 2^k with h odd: 65 bits for a halfway point between two normal
  // values, fewer between two denormals. Mostly near 1, where the digits are
  // few; far out, at the ends of the range and among the denormals now and
  // then, where there are thousands.
  test_decimal::Decimal HalfwayPoint() {
    const U128 odd65 = (U128{1} << 64) | U128{random_()} | 1;
    const int where = Pick(1000);
    if (where < 600) return test_decimal::ExactDecimal(odd65, Between(-130, 40));
    if (where < 990) return test_decimal::ExactDecimal(odd65, Between(-1200, 1100));
    if (where < 996) return test_decimal::ExactDecimal(odd65, Between(-16446, 16319));
    if (where < 998) {  // where rounding gives 2^16384, zero or the smallest normal
      switch (Pick(3)) {
        case 0: return test_decimal::ExactDecimal((U128{1} << 65) - 1, 16319);
        case 1: return test_decimal::ExactDecimal(1, -16446);
        default: return test_decimal::ExactDecimal((U128{1} << 64) - 1, -16446);
      }
    }
    const int bits = Between(1, 64);
    const U128 denormal = (U128{1} << (bits - 1)) | (U128{random_()} & ((U128{1} << (bits - 1)) - 1)) | 1;
    return test_decimal::ExactDecimal(denormal, -16446);
  }

  // The halfway point itself, the same with zeros after it, or a non-zero
  // digit above or below it: right after its digits, among the first few
  // dozen, some hundreds on, or next to the last kept digit.
  std::string NearHalfwayPoint() {
    const test_decimal::Decimal tie = HalfwayPoint();
    const int length = static_cast<int>(tie.digits.size());
    const int kept = static_cast<int>(NumberToken::KeptDigits);
    int zeros = Between(0, 3);
    switch (Pick(20)) {
      case 0: case 1: case 2: case 3: case 4: case 5: zeros = Between(4, 60); break;
      case 6: case 7: zeros = Between(100, 1000); break;
      case 8: zeros = std::max(kept - length + Between(-2, 1), 0); break;
      default: break;
    }
    switch (Pick(7)) {
      case 0: case 1: return Written(tie);
      case 2: return Written({tie.digits + std::string(static_cast<std::size_t>(zeros), '0'), tie.exponent - zeros});
      case 3: case 4: return Written(test_decimal::Above(tie, zeros));
      default: return Written(test_decimal::Below(tie, zeros));
    }
  }

  // Random digits of one of the lengths the exact conversion treats apart:
  // just around its 38 leading digits, some hundreds, the kept count.
  std::string LongRandomDigits() {
    int length = Between(20, 45);
    if (Pick(3) == 0) length = Between(100, 2000);
    if (Pick(40) == 0) length = static_cast<int>(NumberToken::KeptDigits) + Between(-2, 3);
    test_decimal::Decimal d{RandomDigits(length), 0};
    const int order = Pick(10) == 0 ? Between(-4950, 4932) : Between(-40, 40);
    d.exponent = order - static_cast<int>(d.digits.size());
    return Written(d);
  }

  // d in a form whose exponent stays within the grammar's: the point among
  // the digits or beside them, now and then a plain fraction with leading
  // zeros, a sign, either exponent mark, a hexadecimal exponent.
  std::string Written(const test_decimal::Decimal& d) {
    const int length = static_cast<int>(d.digits.size());
    const int order = d.exponent + length;  // the value is 0.digits * 10^order
    const int point = Between(std::max(0, order - 4998), std::min(length, order + 4998));
    const int exponent = order - point;
    std::string token = Pick(3) == 0 ? (Pick(2) == 0 ? "-" : "+") : "";
    if (point == 0 && exponent < 0 && exponent > -30 && Pick(2) == 0) {
      return token + "0." + std::string(static_cast<std::size_t>(-exponent), '0') + d.digits;
    }
    token += d.digits.substr(0, static_cast<std::size_t>(point)) + "." + d.digits.substr(static_cast<std::size_t>(point));
    if (exponent == 0 && Pick(2) == 0) return token;
    token += Pick(2) == 0 ? 'e' : 'E';
    if (exponent < 0) token += '-';
    const unsigned magnitude = static_cast<unsigned>(std::abs(exponent));
    if (Pick(5) == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%X", magnitude);
      return token + hex;
    }
    return token + std::to_string(magnitude);
  }

  std::string AtTheLimits() {
    static const char* const kTokens[] = {
        "9999999999999999999",  "99999999999999999999", "18446744073709551615", "18446744073709551616",
        "10000000000000000000", "1e27",                 "1e28",                 "1e-27",
        "1e-28",                "9999999999999999999e27", "9999999999999999999e-27", "0.9999999999999999999e-27",
        "1.8446744073709551615e19", "0",                "-0",                   ".",
        "-.e5",                 "0e4998",               "1e4932",               "1e4933",
        "1.18973149535723176502e4932", "1.18973149535723176508e4932", "3.6451995318824746025e-4951",
        "1.8225997659412373012e-4951", "1.8225997659412373013e-4951", "0.00000000000000000000000000001",
        "1000000000000000000000000000.0", "5e-324", "4.9406564584124654e-324", "1e-4998", "1e$136",
        "123456789012345678.9e-9", "0.0000000000000000001234567890123456789e27",
    };
    return kTokens[Pick(static_cast<int>(std::size(kTokens)))];
  }

  // One character put in, changed or taken out: the grammar must judge the
  // result as before.
  void Mutate(std::string& token) {
    static const char kChars[] = "+-.eE$0123456789aAfFgx ,";
    const std::size_t at = static_cast<std::size_t>(Between(0, static_cast<int>(token.size())));
    const char c = kChars[Pick(static_cast<int>(sizeof kChars - 1))];
    switch (Pick(3)) {
      case 0: token.insert(at, 1, c); break;
      case 1: if (at < token.size()) token[at] = c; break;
      default: if (at < token.size()) token.erase(at, 1); break;
    }
  }

  std::mt19937_64 random_;
};

// The x87 bytes of both, or on another host the exact long double values.
bool SameBits(Working a, Working b) {
  const auto x = static_cast<long double>(a), y = static_cast<long double>(b);
  return std::memcmp(&x, &y, std::numeric_limits<long double>::digits == 64 ? 10 : sizeof x) == 0;
}

std::string Shown(const ParsedNumber& n) {
  if (!n.ok) return "not a number";
  char text[48];
  std::snprintf(text, sizeof text, "%La", static_cast<long double>(n.value));
  return text;
}

// Whether ParseNumber gives the reference's result for `token`, the i-th;
// a failure names the token, cut short when long.
bool SameAsStrtold(const std::string& token, std::uint64_t i, bool& number) {
  const ParsedNumber want = ParseNumberByStrtold(token);
  const ParsedNumber got = ParseNumber(token);
  number = want.ok;
  if (got.ok == want.ok && SameBits(got.value, want.value)) return true;
  const std::string shown = token.size() <= 200 ? token
                                                : token.substr(0, 100) + "..." + token.substr(token.size() - 60) +
                                                      " (" + std::to_string(token.size()) + " characters)";
  ADD_FAILURE() << "token " << i << " '" << shown << "': " << Shown(got) << ", the reference " << Shown(want);
  return false;
}

// Compares `count` tokens from `next` (until ten differ) and returns how
// many of them are numbers.
template <typename Next>
std::uint64_t CompareWithStrtold(std::uint64_t count, Next next) {
  std::uint64_t numbers = 0;
  int failures = 0;
  for (std::uint64_t i = 0; i < count && failures < 10; ++i) {
    bool number = false;
    failures += SameAsStrtold(next(), i, number) ? 0 : 1;
    numbers += number;
  }
  std::printf("%llu tokens, %llu of them numbers\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(numbers));
  return numbers;
}

TEST(ParseNumberEquivalenceTest, SameValueAsTheWholeTokenStrtoldConversion) {
  if (!StrtoldIsX87) GTEST_SKIP() << "strtold does not round to the x87 format here";
  TokenMaker maker(0x6b6176);
  const std::uint64_t count = TokenCount();
  const std::uint64_t numbers = CompareWithStrtold(count, [&maker] { return maker.Next(); });
  // Most tokens must stay numbers, or the cases miss what they aim at.
  EXPECT_GT(numbers, count * 8 / 10);
}

// A tenth as many tokens as above: most are far longer.
TEST(ParseNumberEquivalenceTest, LongTokensSameValueAsTheWholeTokenStrtoldConversion) {
  if (!StrtoldIsX87) GTEST_SKIP() << "strtold does not round to the x87 format here";
  TokenMaker maker(0x6c6f6e67);
  CompareWithStrtold(TokenCount() / 10, [&maker] { return maker.NextLong(); });
}

}  // namespace
}  // namespace kavrin
