// The number conversion as it was before the streaming one: the whole token
// collected and handed to strtold. Kept unchanged as the reference the
// equivalence tests compare ParseNumber with.
#include "points/parse_number_by_strtold.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

ParsedNumber ParseNumberByStrtold(std::string_view text) {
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
  const long double value = std::strtold(decimal.c_str(), nullptr);
  if (std::isinf(value)) return notANumber;  // beyond the extended range
  return {Working(value), true};              // tiny values underflow silently
}

}  // namespace kavrin
