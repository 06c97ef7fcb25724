#include "points/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kavrin {

namespace {

constexpr int MaxExponent = 4998;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ParsedNumber ParseNumber(std::string_view text) {
  const ParsedNumber notANumber{};
  std::size_t i = 0;
  const std::size_t n = text.size();

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  const std::size_t intBegin = i;
  while (i < n && IsDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(intBegin, i - intBegin);

  bool hasPoint = false;
  std::string_view fracDigits;
  if (i < n && text[i] == '.') {
    hasPoint = true;
    const std::size_t fracBegin = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    fracDigits = text.substr(fracBegin, i - fracBegin);
  }
  if (intDigits.empty() && !hasPoint) return notANumber;  // a sign alone, "", "e5"

  // The exponent's magnitude only grows while it is read, so every limit on
  // the way (2^31, 2^32, 16 bits) is implied by the final -4998..4998; it is
  // clamped just above that so long digit runs cannot overflow.
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const int base = (i < n && text[i] == '$') ? 16 : 10;
    if (base == 16) ++i;
    const std::size_t digitsBegin = i;
    for (; i < n; ++i) {
      const int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
      if (digit < 0) break;
      exponent = std::min(exponent * base + digit, long{MaxExponent} + 1);
    }
    if (i == digitsBegin || exponent > MaxExponent) return notANumber;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return notANumber;  // "7 ", "1e3.5", "12abc", "1,5"

  // strtold rounds correctly to the 64-bit significand whatever the digit
  // count; it is only ever handed this plain decimal form, so no locale,
  // hexadecimal or "inf" reading can reach it.
  std::string decimal;
  decimal.reserve(intDigits.size() + fracDigits.size() + 16);
  if (negative) decimal += '-';
  decimal += intDigits.empty() ? std::string_view("0") : intDigits;
  decimal += '.';
  decimal += fracDigits.empty() ? std::string_view("0") : fracDigits;
  decimal += 'e';
  decimal += std::to_string(exponent);

  errno = 0;
  const Working value = std::strtold(decimal.c_str(), nullptr);
  if (std::isinf(value)) return notANumber;  // beyond the extended range
  return {value, true};                       // tiny values underflow silently
}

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
std::string FormatFixed(StoredReal s) {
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

std::string FormatInteger(int n, int width) {
  return PadLeft(std::to_string(n), static_cast<std::size_t>(width));
}

}  // namespace kavrin
