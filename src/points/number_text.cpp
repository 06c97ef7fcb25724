#include "points/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavrin {

namespace {

constexpr long MaxExponent = 4998;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The fast path. A token of at most 19 significant digits is D * 10^s with
// D < 10^19 < 2^64, so D is exact as a working value; for |s| <= 27 so is
// 10^|s| = 2^|s| * 5^|s|, since 5^27 < 2^64. One x87 multiplication (s >= 0)
// or division (s < 0) of two exact operands rounds the exact product or
// quotient once, to nearest-even: the correctly rounded value of the token,
// as any correct conversion gives it. The result lies within 10^-27 and
// 10^46, so no denormal and no overflow can enter.
constexpr std::size_t FastDigits = 19;
constexpr std::int64_t FastScale = 27;

constexpr std::array<Working, FastScale + 1> PowersOfTen = [] {
  std::array<Working, FastScale + 1> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;  // exact, as argued above
  return p;
}();

// The exact path keeps the first KeptDigits significant digits and whether a
// non-zero digit follows them. That decides every rounding:
//
// A correctly rounded result changes only at a halfway point between two
// neighbouring working values; the point where it becomes infinite (halfway
// between the largest value and 2^16384) and where it becomes zero (half
// the smallest denormal) are halfway points too. Each is h * 2^k with h odd,
// h < 2^65 and k >= -16446, since the smallest denormal, 2^-16445, is also
// the step of all denormals and of the lowest normal binade. For k < 0 the
// decimal expansion is h * 5^-k / 10^-k, and h * 5^-k is odd, so its
// significant digits are those of that integer: at most the 11515 digits of
// (2^65 - 1) * 5^16446. For k >= 0 it is an integer below 2^16385, with
// at most 4933 digits.
//
// Let T be the kept digits, the last at 10^e, and V the token's value with
// a non-zero digit dropped: T < V < T + 10^e. A halfway point H in
// (T, T + 10^e] starts at or above T's first digit and has at most
// KeptDigits significant digits, so its last one is at 10^e or above: H is
// a multiple of 10^e, so H = T + 10^e. No halfway point thus lies strictly
// between T and T + 10^e, and V rounds as T followed by one more non-zero
// digit does, which is what is converted in its place.
static_assert(NumberToken::KeptDigits == 11515);

}  // namespace

// The mantissa's digits are nearly all of a token, so a run of them is
// taken in one loop; every other character goes through Step.
void NumberToken::Append(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    if (state_ == State::Integer || state_ == State::Fraction) {
      p = TakeDigits(p, end, state_ == State::Fraction);
      if (p == end) return;
    }
    if (Step(*p)) ++p;
  }
}

// Leading zeros only place the point. The first KeptDigits significant
// digits are kept; of the rest only whether one is non-zero counts, and
// each one in the integer part raises the scale.
const char* NumberToken::TakeDigits(const char* p, const char* end, bool inFraction) {
  // Worked on in locals: a store into digits_ could alias the members.
  std::size_t count = count_;
  std::int64_t scale = scale_;
  bool sticky = sticky_;
  for (; p != end && IsDigit(*p); ++p) {
    if (count == 0 && *p == '0') {
      if (inFraction) --scale;
    } else if (count < KeptDigits) {
      digits_[count++] = *p;
      if (inFraction) --scale;
    } else {
      sticky = sticky || *p != '0';
      if (!inFraction) ++scale;
    }
  }
  count_ = count;
  scale_ = scale;
  sticky_ = sticky;
  return p;
}

// The exponent's magnitude only grows while it is read, so every limit on
// the way (2^31, 2^32, 16 bits) is implied by the final -4998..4998; it is
// clamped just above that so long digit runs cannot overflow.
//
// Digits of the mantissa are TakeDigits' own: Step meets only the first of
// them, switches to the integer part and returns false, leaving it there.
// Every other character is consumed.
bool NumberToken::Step(char c) {
  switch (state_) {
    case State::Start:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = State::Sign;
        return true;
      }
      [[fallthrough]];
    case State::Sign:
      if (IsDigit(c)) {
        state_ = State::Integer;
        return false;
      }
      [[fallthrough]];
    case State::Integer:
      if (c == '.') {
        state_ = State::Fraction;
        return true;
      }
      if (state_ == State::Integer && (c == 'e' || c == 'E')) {  // "e5" and "-e5" have no mantissa
        state_ = State::ExponentMark;
        return true;
      }
      break;
    case State::Fraction:
      if (c == 'e' || c == 'E') {
        state_ = State::ExponentMark;
        return true;
      }
      break;
    case State::ExponentMark:
      if (c == '+' || c == '-') {
        negativeExponent_ = c == '-';
        state_ = State::ExponentSign;
        return true;
      }
      [[fallthrough]];
    case State::ExponentSign:
      if (c == '$') {
        hexExponent_ = true;
        state_ = State::HexMark;
        return true;
      }
      [[fallthrough]];
    case State::HexMark:
    case State::Exponent: {
      const int digit = hexExponent_ ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
      if (digit >= 0) {
        exponent_ = std::min(exponent_ * (hexExponent_ ? 16 : 10) + digit, MaxExponent + 1);
        state_ = State::Exponent;
        return true;
      }
      break;
    }
    case State::NotANumber:
      return true;
  }
  state_ = State::NotANumber;  // "1,5", "7 ", "1e3.5", "12abc", "--7"
  return true;
}

ParsedNumber NumberToken::Value() const {
  const bool complete = state_ == State::Integer || state_ == State::Fraction ||
                        (state_ == State::Exponent && exponent_ <= MaxExponent);
  if (!complete) return {};  // also a sign alone and ""
  const std::int64_t scale = scale_ + (negativeExponent_ ? -exponent_ : exponent_);
  if (count_ == 0) return {negative_ ? -0.0L : 0.0L, true};
  if (count_ <= FastDigits && scale >= -FastScale && scale <= FastScale) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < count_; ++i) d = d * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
    const Working digits = static_cast<Working>(d);
    const Working value = scale >= 0 ? digits * PowersOfTen[static_cast<std::size_t>(scale)]
                                     : digits / PowersOfTen[static_cast<std::size_t>(-scale)];
    return {negative_ ? -value : value, true};
  }
  return Exact(scale);
}

ParsedNumber NumberToken::Exact(std::int64_t scale) const {
  // The value lies in [10^(order-1), 10^order). From 10^4933 up it is beyond
  // the extended range (which ends below 1.19e4932); below 10^-4951 it is
  // under half the smallest denormal (1.8e-4951) and rounds to zero. In
  // between, strtold is handed an exponent of a few thousands only.
  const std::int64_t order = static_cast<std::int64_t>(count_) + scale;
  if (order > 4933) return {};
  if (order < -4950) return {negative_ ? -0.0L : 0.0L, true};

  // strtold rounds correctly to the 64-bit significand whatever the digit
  // count; it is only ever handed this plain form (sign, digits, exponent),
  // so no locale, hexadecimal or "inf" reading can reach it.
  char text[KeptDigits + 32];
  char* end = text;
  if (negative_) *end++ = '-';
  end = std::copy_n(digits_.begin(), count_, end);
  std::int64_t exponent = scale;
  if (sticky_) {
    *end++ = '1';
    --exponent;
  }
  *end++ = 'e';
  *std::to_chars(end, text + sizeof text - 1, exponent).ptr = '\0';
  const long double value = std::strtold(text, nullptr);
  if (std::isinf(value)) return {};     // rounded beyond the extended range
  return {Working(value), true};        // tiny values underflow silently
}

ParsedNumber ParseNumber(std::string_view text) {
  NumberToken token;
  token.Append(text);
  return token.Value();
}

namespace {

__extension__ using U128 = unsigned __int128;  // every stored integer is below 2^127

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

// 10^0 to 10^19, the powers of ten below 2^64.
constexpr std::array<std::uint64_t, 20> SmallTenToThe = [] {
  std::array<std::uint64_t, 20> p{};
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::uint64_t>(TenToThe[k]);
  return p;
}();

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
