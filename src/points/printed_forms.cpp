// The printed forms of numbers: the output file's fixed-point field, written
// from the exact stored value (never through a binary approximation), and
// the screen's counter.
#include "points/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "points/decimal_powers.h"

namespace kavrin {

namespace {

using decimal::SmallTenToThe;
using decimal::U128;

// 10^0 to 10^38, the last power of ten below 2^128.
constexpr std::array<U128, 39> TenToThe = [] {
  std::array<U128, 39> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();

// "00", "01", ..., "99": two digits per division.
constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

void PutPair(char* at, std::uint64_t n) { std::memcpy(at, &DigitPairs[2 * n], 2); }

// The decimal digits of `n`, at least one, written backwards so that they
// end just before `end`; returns their start.
char* DigitsEndingAt(char* end, std::uint64_t n) {
  for (; n > UINT32_MAX; n /= 100) {
    end -= 2;
    PutPair(end, n % 100);
  }
  // The rest in 32 bits, where a division by 100 is a shorter multiplication.
  auto rest = static_cast<std::uint32_t>(n);
  for (; rest >= 100; rest /= 100) {
    end -= 2;
    PutPair(end, rest % 100);
  }
  n = rest;
  if (n >= 10) {
    end -= 2;
    PutPair(end, n);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// The number of decimal digits of `n`, at least one. 1233 / 4096 is just
// above log10(2), so t is the digit count of 2^(bit width) - 1 or one less,
// and never beyond 19; one comparison settles which.
std::size_t DigitCount(std::uint64_t n) {
  const auto t = static_cast<std::size_t>(std::bit_width(n | 1) * 1233 >> 12);
  return t + (n >= SmallTenToThe[t] ? 1 : 0);
}

std::size_t DigitCount(U128 n) {
  std::size_t digits = 1;
  while (digits < TenToThe.size() && n >= TenToThe[digits]) ++digits;
  return digits;
}

// A field of the fixed form: a sign when `negative`, the digits of
// `leading`, `zeros` zero digits, the point and the three `decimals`,
// padded on the left to 10. Its length is known before a digit is written,
// so every character goes straight to its place.
template <bool WithZeros>
char* PutFixed(char* out, bool negative, std::uint64_t leading, std::size_t zeros, std::uint64_t decimals) {
  const std::size_t length = (negative ? 1 : 0) + DigitCount(leading) + zeros + 4;
  if (length < 10) {
    std::memcpy(out, "          ", 10);
    out += 10 - length;
  }
  char* const end = out + length;
  end[-4] = '.';
  end[-3] = static_cast<char>('0' + decimals / 100);
  PutPair(end - 2, decimals % 100);
  if constexpr (WithZeros) std::memset(end - 4 - zeros, '0', zeros);
  char* const first = DigitsEndingAt(end - 4 - zeros, leading);
  if (negative) first[-1] = '-';
  return end;
}

// From 1e15 up every stored value is an integer below 2^127. Its first 18
// significant digits, the 18th rounded half up, are `leading` (10^18 when
// the rounding carries), and `zeros` zero digits follow. Kept out of line:
// the common path then needs few registers.
[[gnu::noinline]] char* WriteLargeFixed(char* out, bool negative, std::uint64_t m, int k) {
  const U128 integer = static_cast<U128>(m) << k;
  const std::size_t digits = DigitCount(integer);
  std::uint64_t leading = static_cast<std::uint64_t>(integer);
  std::size_t zeros = 0;
  if (digits > 18) {
    zeros = digits - 18;
    const U128 unit = TenToThe[zeros];
    const U128 rest = integer % unit;
    leading = static_cast<std::uint64_t>(integer / unit) + (2 * rest >= unit ? 1 : 0);
  }
  if (integer < TenToThe[36]) return PutFixed<true>(out, negative, leading, zeros, 0);

  // Scientific, 26 characters: the 17 digits after the first are all among
  // the 18 or 19 of `leading`.
  char significant[19];
  const char* const first = DigitsEndingAt(significant + sizeof significant, leading);
  const std::size_t exponent = static_cast<std::size_t>(significant + sizeof significant - first) + zeros - 1;
  *out++ = negative ? '-' : ' ';
  *out++ = first[0];
  *out++ = '.';
  out = std::copy_n(first + 1, 17, out);
  out = std::copy_n("E+00", 4, out);
  PutPair(out, exponent);  // 36 to 38
  return out + 2;
}

}  // namespace

// The decimal is computed from the exact stored value (m * 2^k with a 40-bit
// m), never through a binary approximation, so a half at the third decimal is
// seen as a half. (No stored value of 19 or more digits lies on a half of its
// 18th digit, so the direction of ties matters only for the decimals.)
char* WriteFixed(char* out, StoredReal s) {
  const double v = LoadStoredDouble(s);
  if (v == 0.0) return std::copy_n("     0.000", 10, out);
  // Every stored value is a normal double whose 13 lowest fraction bits are
  // clear: |v| = m * 2^k exactly, m the 40-bit significand.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t m = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) >> 13;
  const int k = static_cast<int>((bits >> 52) & 0x7ff) - 1023 - 39;

  if (std::fabs(v) < 1e15) {
    std::uint64_t thousandths;  // |v| * 1000 rounded half up, below 10^18
    if (k >= 0) {
      thousandths = (m << k) * 1000;
    } else {
      const std::uint64_t scaled = m * 1000;  // below 2^50
      const int shift = -k;
      thousandths = shift > 50 ? 0 : (scaled + (std::uint64_t{1} << (shift - 1))) >> shift;
    }
    return PutFixed<false>(out, negative, thousandths / 1000, 0, thousandths % 1000);
  }
  return WriteLargeFixed(out, negative, m, k);
}

std::string FormatFixed(StoredReal s) {
  char text[MaxFixedWidth];
  return std::string(text, WriteFixed(text, s));
}

// The counter is shown at every point kept by its last probe: its digits
// go straight into the padded text.
std::string FormatInteger(int n, int width) {
  const auto magnitude = static_cast<std::uint64_t>(n < 0 ? -static_cast<std::int64_t>(n) : n);
  const auto length = static_cast<int>((n < 0 ? 1 : 0) + DigitCount(magnitude));
  std::string text(static_cast<std::size_t>(std::max(width, length)), ' ');
  char* const first = DigitsEndingAt(text.data() + text.size(), magnitude);
  if (n < 0) first[-1] = '-';
  return text;
}

}  // namespace kavrin
