// The fixed-point field as it was built before the one that writes into a
// buffer: strings put together piece by piece. Kept unchanged as the
// reference the equivalence tests compare FormatFixed with.
#include "points/format_fixed_by_strings.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kavrin {

namespace {

__extension__ using U128 = unsigned __int128;  // every stored integer is below 2^127

std::string ToDecimal(U128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return digits;
}

U128 PowerOfTen(std::size_t k) {
  U128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// `n` rounded to its first 18 significant digits, halves away from zero.
U128 RoundToEighteenDigits(U128 n) {
  const std::size_t digits = ToDecimal(n).size();
  if (digits <= 18) return n;
  const U128 unit = PowerOfTen(digits - 18);
  const U128 rest = n % unit;
  return (n / unit + (2 * rest >= unit ? 1 : 0)) * unit;
}

std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

// The decimal is computed from the exact stored value (m * 2^k with a 40-bit
// m), never through a binary approximation, so a half at the third decimal is
// seen as a half. (No stored value of 19 or more digits lies on a half of its
// 18th digit, so the direction of ties matters only for the decimals.)
std::string FormatFixedByStrings(StoredReal s) {
  const double v = static_cast<double>(LoadStored(s));
  if (v == 0.0) return "     0.000";
  const bool negative = v < 0;
  int e;
  const double fraction = std::frexp(std::fabs(v), &e);  // |v| = fraction * 2^e
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 40));
  const int k = e - 40;                                   // |v| = m * 2^k exactly
  const std::string sign = negative ? "-" : "";

  if (std::fabs(v) < 1e15) {
    std::uint64_t thousandths;  // |v| * 1000 rounded half up, below 10^18
    if (k >= 0) {
      thousandths = (m << k) * 1000;
    } else {
      const std::uint64_t scaled = m * 1000;  // below 2^50
      const int shift = -k;
      thousandths = shift > 50 ? 0 : (scaled + (std::uint64_t{1} << (shift - 1))) >> shift;
    }
    std::string decimals = std::to_string(thousandths % 1000);
    decimals.insert(0, 3 - decimals.size(), '0');
    return PadLeft(sign + std::to_string(thousandths / 1000) + "." + decimals, 10);
  }

  // From 1e15 up every stored value is an integer below 2^127.
  const U128 integer = static_cast<U128>(m) << k;
  const std::string digits = ToDecimal(RoundToEighteenDigits(integer));
  if (integer < PowerOfTen(36)) return PadLeft(sign + digits + ".000", 10);
  std::string exponent = std::to_string(digits.size() - 1);
  exponent.insert(0, 4 - exponent.size(), '0');
  return (negative ? "-" : " ") + digits.substr(0, 1) + "." + digits.substr(1, 17) + "E+" + exponent;
}

}  // namespace kavrin
