// The extended working format in integers: sign, exponent and a 64-bit
// significand with an explicit top bit, every operation rounded once to
// nearest, ties to even, at 64 bits, as the x87 unit rounds in extended
// precision. Where the compiler's long double is not the x87 format this is
// the working type (stored_real.h); it gives the same bits on every host.
//
// What cannot happen, and why it is only asserted: every operand of the
// program's arithmetic is a stored value (0, or 2^-128 to 2^127 in
// magnitude) or a few operations away from one, so results stay within
// about 2^-520 to 2^520, far inside the normal range of the 15-bit exponent
// (2^-16382 to 2^16384). No operation can therefore overflow, give an
// infinity or a NaN, divide by zero (LineDistance tests its divisors) or
// round a result into the denormals. Values outside the normal range (the
// extended denormals and values up to 2^16384) are representable: the number
// text can give one, and it goes straight to Store, which turns it into 0 or
// error 205 without any arithmetic on it.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>

namespace kavrin {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0

  // Implicit, as the built-in numbers convert, so that the program's
  // expressions read the same with either working type. Exact: every
  // integer up to 64 bits and every double is a working value.
  template <std::integral I>
  constexpr SoftExtended(I n) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(n);
    if constexpr (std::is_signed_v<I>) {
      negative_ = n < 0;
      if (negative_) magnitude = 0 - magnitude;
    }
    SetMagnitude(magnitude, 0);
  }
  constexpr SoftExtended(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    negative_ = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    assert(field != 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (field == 0) {
      SetMagnitude(fraction, -1074);
    } else {
      SetMagnitude(fraction | (std::uint64_t{1} << 52), field - 1075);
    }
  }
  // The host's long double, rounded to nearest-even at 64 bits: exact for the
  // x87 format and for every value of at most 64 significant bits, which is
  // all the program's own code ever converts (its constants).
  SoftExtended(long double v) {
    assert(std::isfinite(v));
    negative_ = std::signbit(v);
    if (v == 0) return;
    int e = 0;
    const long double scaled = std::nearbyint(std::ldexp(std::fabs(std::frexp(v, &e)), 64));
    if (scaled == 0x1p64L) {
      SetMagnitude(std::uint64_t{1} << 63, e - 63);
    } else {
      SetMagnitude(static_cast<std::uint64_t>(scaled), e - 64);
    }
  }

  // +-significand * 2^exponent, exactly (any significand, any exponent
  // whose value the 15-bit range holds, the extended denormals included).
  static constexpr SoftExtended FromParts(bool negative, std::uint64_t significand, int exponent) {
    SoftExtended w;
    w.negative_ = negative;
    w.SetMagnitude(significand, exponent);
    return w;
  }

  // The value is Significand() * 2^Exponent(); Significand() has its top bit
  // set, or is 0 for zero.
  constexpr bool Negative() const { return negative_; }
  constexpr std::uint64_t Significand() const { return significand_; }
  constexpr int Exponent() const { return exponent_; }

  // Exact on x86-64 (the x87 format) and on binary128 alike.
  explicit operator long double() const {
    const long double magnitude = std::ldexp(static_cast<long double>(significand_), exponent_);
    return negative_ ? -magnitude : magnitude;
  }
  // Correctly rounded (to nearest-even) wherever the result is a normal
  // double, built from the bits there: every stored value goes this way.
  explicit operator double() const {
    if (significand_ == 0) return negative_ ? -0.0 : 0.0;
    std::uint64_t kept = significand_ >> 11;  // value = kept * 2^exponent, 53 bits
    int exponent = exponent_ + 11;
    const std::uint64_t dropped = significand_ & 0x7ff;
    if (dropped > 0x400 || (dropped == 0x400 && (kept & 1) != 0)) {
      ++kept;
      if (kept >> 53) {
        kept >>= 1;
        ++exponent;
      }
    }
    const int field = exponent + 52 + 1023;
    if (field <= 0 || field >= 0x7ff) {  // a denormal or beyond: the library scales it
      const double magnitude = std::ldexp(static_cast<double>(significand_), exponent_);
      return negative_ ? -magnitude : magnitude;
    }
    return std::bit_cast<double>((std::uint64_t{negative_} << 63) | (static_cast<std::uint64_t>(field) << 52) |
                                 (kept & ((std::uint64_t{1} << 52) - 1)));
  }

  friend constexpr SoftExtended operator-(SoftExtended w) {
    w.negative_ = !w.negative_;
    return w;
  }
  friend constexpr SoftExtended Fabs(SoftExtended w) {
    w.negative_ = false;
    return w;
  }

  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, b.negative_); }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, !b.negative_); }

  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
    const bool negative = a.negative_ != b.negative_;
    if (a.significand_ == 0 || b.significand_ == 0) return Zero(negative);
    // Two significands of 2^63 or more: the product's top bit is bit 127 or 126.
    const U128 p = static_cast<U128>(a.significand_) * b.significand_;
    const int lead = static_cast<int>((p >> 127) ^ 1);
    return RoundTop(negative, p << lead, a.exponent_ + b.exponent_ + 64 - lead);
  }

  // The quotient's 64 bits and its exact remainder: a double estimate, one
  // correction by the remainder it leaves (also estimated in double), and a
  // last exact step of at most a unit or two either way. Both estimates use
  // the one reciprocal of the divisor.
  friend SoftExtended operator/(SoftExtended a, SoftExtended b) {
    assert(b.significand_ != 0);
    const bool negative = a.negative_ != b.negative_;
    if (a.significand_ == 0) return Zero(negative);
    const std::uint64_t d = b.significand_;
    // A power of two (the halving in LineDistance) divides exactly.
    if (d == std::uint64_t{1} << 63) return Finish(negative, a.significand_, false, a.exponent_ - b.exponent_ - 63);
    // n = a's significand * 2^shift, so that 2^63 <= n / d < 2^64.
    const int shift = a.significand_ < d ? 64 : 63;
    const U128 n = static_cast<U128>(a.significand_) << shift;
    const double reciprocal = 1.0 / TopBits(d);
    // A quarter of the quotient, in [2^61, 2^62]: a signed conversion.
    const double quarter = TopBits(a.significand_) * reciprocal * (shift == 64 ? 0x1p62 : 0x1p61);
    U128 q = static_cast<U128>(static_cast<std::int64_t>(quarter)) << 2;  // within 2^13 of the quotient
    q += static_cast<U128>(static_cast<I128>(Correction(n - q * d, reciprocal)));
    I128 remainder = static_cast<I128>(n - q * d);
    for (; remainder < 0; remainder += d) --q;
    for (; remainder >= static_cast<I128>(d); remainder -= d) ++q;
    // The exact quotient is q + r / d: above the half when r > d - r, a tie
    // when they are equal.
    const auto r = static_cast<std::uint64_t>(remainder);
    const bool up = r > d - r || (r == d - r && (q & 1) != 0);
    return Finish(negative, static_cast<std::uint64_t>(q), up, a.exponent_ - b.exponent_ - shift);
  }

  // The root's 64 bits by a double estimate and a correction as in the
  // division; a root is never halfway between two 64-bit values, since
  // (r + 1/2)^2 is no integer.
  friend SoftExtended Sqrt(SoftExtended a) {
    assert(!a.negative_ || a.significand_ == 0);
    if (a.significand_ == 0) return a;  // sqrt(-0) is -0
    // n = significand * 2^shift with exponent - shift even: 2^63 <= sqrt(n) < 2^64.
    const int shift = (a.exponent_ & 1) != 0 ? 63 : 64;
    const U128 n = static_cast<U128>(a.significand_) << shift;
    // sqrt(n) = sqrt(n / 2^76) * 2^38, and n / 2^76 is the top bits of n
    // as a signed integer below 2^52.
    const double root = std::sqrt(static_cast<double>(static_cast<std::int64_t>(n >> 76)));
    const double halfReciprocal = 0x1p-39 / root;  // 1 / 2r
    U128 r = static_cast<U128>(static_cast<std::int64_t>(root * 0x1p36)) << 2;  // within 2^13 of the root
    r += static_cast<U128>(static_cast<I128>(Correction(n - r * r, halfReciprocal)));
    if (r >> 64) r = ~std::uint64_t{0};
    I128 remainder = static_cast<I128>(n - r * r);  // n - r^2, within 2^78
    for (; remainder < 0; --r) remainder += static_cast<I128>(2 * r - 1);
    for (; remainder > static_cast<I128>(2 * r); ++r) remainder -= static_cast<I128>(2 * r + 1);
    // sqrt(n) > r + 1/2 exactly when n - r^2 > r.
    const bool up = remainder > static_cast<I128>(r);
    return Finish(false, static_cast<std::uint64_t>(r), up, (a.exponent_ - shift) / 2);
  }

  friend constexpr bool operator==(SoftExtended a, SoftExtended b) { return Key(a) == Key(b); }
  friend constexpr std::strong_ordering operator<=>(SoftExtended a, SoftExtended b) { return Key(a) <=> Key(b); }

 private:
  __extension__ using U128 = unsigned __int128;
  __extension__ using I128 = __int128;

  // The lowest and highest Exponent() of a normal value, whose top bit is
  // 2^-16382 to 2^16383.
  static constexpr int MinNormal = -16382 - 63;
  static constexpr int MaxNormal = 16383 - 63;

  // A significand of 2^63 or more, less its low 11 bits, as a double: a
  // signed conversion, exact.
  static double TopBits(std::uint64_t significand) {
    return static_cast<double>(static_cast<std::int64_t>(significand >> 11)) * 0x1p11;
  }

  // remainder * reciprocal in double, for a remainder (read as signed)
  // within 2^78: dropping its low 16 bits moves the result by far less than
  // a unit.
  static std::int64_t Correction(U128 remainder, double reciprocal) {
    const auto high = static_cast<std::int64_t>(static_cast<I128>(remainder) >> 16);
    return static_cast<std::int64_t>(static_cast<double>(high) * 0x1p16 * reciprocal);
  }

  static constexpr SoftExtended Zero(bool negative) {
    SoftExtended w;
    w.negative_ = negative;
    return w;
  }

  constexpr void SetMagnitude(std::uint64_t magnitude, int exponent) {
    if (magnitude == 0) return;
    const int lead = std::countl_zero(magnitude);
    significand_ = magnitude << lead;
    exponent_ = exponent - lead;
  }

  // Orders by value: zero of either sign is 0, and a larger exponent or
  // significand of the same sign is farther from it.
  static constexpr I128 Key(SoftExtended w) {
    if (w.significand_ == 0) return 0;
    const I128 magnitude = (static_cast<I128>(w.exponent_ + (1 << 20)) << 64) | w.significand_;
    return w.negative_ ? -magnitude : magnitude;
  }

  // significand (+1 when rounding up) * 2^exponent; a carry out of the top
  // bit leaves 2^63 and raises the exponent.
  static constexpr SoftExtended Finish(bool negative, std::uint64_t significand, bool up, int exponent) {
    SoftExtended w;
    w.negative_ = negative;
    w.significand_ = significand + (up ? 1 : 0);
    if (w.significand_ == 0) {
      w.significand_ = std::uint64_t{1} << 63;
      ++exponent;
    }
    w.exponent_ = exponent;
    assert(exponent >= MinNormal && exponent <= MaxNormal);
    return w;
  }

  // +-r * 2^exponent for a non-zero r, rounded to 64 bits.
  static constexpr SoftExtended Round(bool negative, U128 r, int exponent) {
    const auto high = static_cast<std::uint64_t>(r >> 64);
    const int lead = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(r));
    return RoundTop(negative, r << lead, exponent + 64 - lead);
  }

  // +-(r / 2^64) * 2^exponent for an r with its top bit set, rounded to 64
  // bits: the low 64 bits are the round bit and the sticky rest.
  static constexpr SoftExtended RoundTop(bool negative, U128 r, int exponent) {
    const auto top = static_cast<std::uint64_t>(r >> 64);
    const auto rest = static_cast<std::uint64_t>(r);
    const bool up = (rest >> 63) != 0 && ((rest << 1) != 0 || (top & 1) != 0);
    return Finish(negative, top, up, exponent);
  }

  // a + b with b's sign taken as bNegative, a the larger in magnitude.
  //
  // A b of 66 or more places below a is below a quarter of a's last place:
  // a + b and a - b round to a (ties cannot occur, and even below a power of
  // two, where the places halve, a - b stays above the midpoint).
  //
  // Below 64 places, b's significand shifted down fits beside a's in 128
  // bits, so the sum or difference is exact before its one rounding; a
  // carry of the sum moves all one place down. At 64 and 65 places a's
  // significand sits at bit 126 of 128 and b's is shifted to it, every bit
  // b loses kept as one sticky bit at the bottom: the rounding then looks at
  // bit 61 and above, so the sticky bit stands for the lost tail exactly
  // (neither can reach a rounding boundary).
  static constexpr SoftExtended Add(SoftExtended a, SoftExtended b, bool bNegative) {
    b.negative_ = bNegative;
    if (b.significand_ == 0) return a.significand_ != 0 ? a : Zero(a.negative_ && b.negative_);
    if (a.significand_ == 0) return b;
    if (a.exponent_ < b.exponent_ || (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
      const SoftExtended t = a;
      a = b;
      b = t;
    }
    const int gap = a.exponent_ - b.exponent_;
    if (gap >= 66) return a;
    if (gap < 64) {  // b shifted down within 128 bits loses nothing
      const U128 aligned = (static_cast<U128>(b.significand_) << 64) >> gap;
      if (a.negative_ != b.negative_) {
        const U128 difference = (static_cast<U128>(a.significand_) << 64) - aligned;
        if (difference == 0) return Zero(false);  // x - x is +0
        return Round(a.negative_, difference, a.exponent_ - 64);
      }
      std::uint64_t sum = 0;
      const bool carry = __builtin_add_overflow(a.significand_, static_cast<std::uint64_t>(aligned >> 64), &sum);
      const auto below = static_cast<std::uint64_t>(aligned);
      if (!carry) return RoundTop(a.negative_, (static_cast<U128>(sum) << 64) | below, a.exponent_);
      // below is b's significand shifted up by 64 - gap >= 1: its last bit
      // is 0, and the shift loses nothing.
      const U128 r = (static_cast<U128>(1) << 127) | (static_cast<U128>(sum) << 63) | (below >> 1);
      return RoundTop(a.negative_, r, a.exponent_ + 1);
    }
    const U128 large = static_cast<U128>(a.significand_) << 63;
    const U128 shifted = (static_cast<U128>(b.significand_) << 63) >> gap;
    const U128 small = shifted | ((shifted << gap) != (static_cast<U128>(b.significand_) << 63) ? 1 : 0);
    return Round(a.negative_, a.negative_ == b.negative_ ? large + small : large - small, a.exponent_ - 63);
  }

  std::uint64_t significand_ = 0;
  int exponent_ = 0;
  bool negative_ = false;
};

// Found by qualified names too, beside the long double ones.
constexpr SoftExtended Fabs(SoftExtended w);
SoftExtended Sqrt(SoftExtended a);

// As a hexadecimal long double, for test messages.
std::ostream& operator<<(std::ostream& out, SoftExtended w);

}  // namespace kavrin
