// The exactness contract of kavrin's arithmetic.
//
// Every coordinate, the channel width and every stored distance is a
// StoredReal: a 40-bit significand with an exponent range of 2^-128 up to
// just below 2^127 (the value set of a 6-byte real with bias 129). Values
// between stores are Working values in the extended format: a 64-bit
// significand and a 15-bit exponent, every operation rounded to
// nearest-even.
//
// Which type carries the working precision is chosen when the program is
// built, and both give the same bits:
//   - the compiler's long double where it is the x87 format (x86-64, i386):
//     the hardware rounds every operation exactly as required, and fastest;
//   - SoftExtended (soft_extended.h) everywhere else, and wherever the build
//     asks for it with KAVRIN_SOFT_EXTENDED (so that x86-64 can test it):
//     a long double of another format (aarch64's 113-bit one) would round
//     every step differently, and results near the channel edge would
//     change with it.
//
// What is bit-exact and must never change:
//   - Store: the top 40 of the 64 working bits plus the first dropped bit
//     (ties away from zero, lower bits ignored), the range limits, error 205;
//   - every rounding point: a value is rounded to 40 bits only where the
//     program calls Store, never elsewhere;
//   - every printed field (number_text.h).
// A distance near the channel edge decides whether a point is kept, so a
// result that is merely "close" changes the output file.
//
// A StoredReal holds its value in a double: every 40-bit value of the range
// is exactly a double, so loading it back is exact and comparing two of them
// compares the values. The 6-byte layout itself is never written anywhere.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "points/fatal_error.h"
#include "points/soft_extended.h"

// Whether long double is the x87 extended format, which the hardware rounds
// as the working precision requires.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define KAVRIN_X87 1
#else
#define KAVRIN_X87 0
#endif

#if KAVRIN_X87 && !defined(KAVRIN_SOFT_EXTENDED)
#define KAVRIN_WORKING_IS_X87 1
#else
#define KAVRIN_WORKING_IS_X87 0
#endif

namespace kavrin {

#if KAVRIN_WORKING_IS_X87
using Working = long double;
static_assert(std::numeric_limits<Working>::digits == 64,
              "the working precision is x87 extended: a 64-bit significand");
static_assert(std::numeric_limits<Working>::max_exponent == 16384,
              "the working precision is x87 extended: a 15-bit exponent");
static_assert(std::numeric_limits<Working>::is_iec559);
#else
using Working = SoftExtended;
#endif
inline constexpr bool WorkingIsX87 = std::is_same_v<Working, long double>;

// The root and the magnitude of a working value of either type, called
// unqualified: SoftExtended brings its own.
inline long double Sqrt(long double w) { return std::sqrt(w); }
inline long double Fabs(long double w) { return std::fabs(w); }

// The working value +-significand * 2^exponent, which the caller knows to be
// one exactly (at most 64 significant bits, within the extended range, the
// extended denormals included): the number text builds its results this way.
inline Working WorkingFromParts(bool negative, std::uint64_t significand, int exponent) {
#if KAVRIN_WORKING_IS_X87
  // An integer needs no scaling: the number text's short tokens, where a
  // call of the library's scaling would cost as much as the conversion.
  const Working magnitude =
      exponent == 0 ? static_cast<Working>(significand) : std::ldexp(static_cast<Working>(significand), exponent);
  return negative ? -magnitude : magnitude;
#else
  return SoftExtended::FromParts(negative, significand, exponent);
#endif
}

class StoredReal {
 public:
  constexpr StoredReal() = default;  // zero

  friend constexpr Working LoadStored(StoredReal s) { return Working(s.value_); }
  // The same value as a double, also exact: for estimates in plain double.
  friend constexpr double LoadStoredDouble(StoredReal s) { return s.value_; }
  friend StoredReal Store(Working w, Location where);
  friend StoredReal StoreDouble(double x, Location where);
  template <class W>
  friend StoredReal StoreInRegisters(W w, Location where);

  friend constexpr bool operator==(StoredReal a, StoredReal b) { return a.value_ == b.value_; }
  friend constexpr std::partial_ordering operator<=>(StoredReal a, StoredReal b) {
    return a.value_ <=> b.value_;
  }

 private:
  explicit constexpr StoredReal(double value) : value_(value) {}
  double value_ = 0.0;
};

// Rounds a working value into the stored form. Below 2^-128 (either zero
// included) gives 0 with no sign; 2^127 or more after rounding stops the run
// with error 205 at `where`.
StoredReal Store(Working w, Location where = where::Store);

// Store(Working(x), where) for a finite double x, on the double's own bits:
// adding half of the 40-bit step to the magnitude and cutting below it is
// the first dropped bit's rounding, its carry running into the exponent as
// Store's does; below 2^-128 it is 0 before any rounding, as in Store.
inline StoredReal StoreDouble(double x, Location where) {
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t magnitude = bits & ~sign;
  if (magnitude < std::bit_cast<std::uint64_t>(0x1p-128)) return StoredReal();
  const std::uint64_t rounded = (magnitude + 0x1000) & ~std::uint64_t{0x1fff};
  if (rounded >= std::bit_cast<std::uint64_t>(0x1p127)) throw FatalError(error::Overflow, where);
  return StoredReal(std::bit_cast<double>(rounded | (bits & sign)));
}

// The stored value as a working value of type W (long double or
// SoftExtended): exact for both, as a double is.
template <class W>
W LoadStoredAs(StoredReal s) {
  return W(LoadStoredDouble(s));
}

// Store's rounding for a value that stays a working value: always exactly
// LoadStored(Store(w, where)), errors included, but without building a
// StoredReal. LineDistance, which the pass runs for every probe the filter
// cannot decide, rounds four values in a row this way.
//
// In SoftExtended the store rule is applied to the significand directly.
inline SoftExtended RoundToStored(SoftExtended w, Location where) {
  // |w| < 2^-128, the extended denormals and either zero included, is 0.
  if (w.Significand() == 0 || w.Exponent() + 63 < -128) return SoftExtended();
  // The first dropped bit alone decides, as in Store.
  std::uint64_t kept = (w.Significand() >> 24) + ((w.Significand() >> 23) & 1);
  int exponent = w.Exponent() + 24;  // w rounded = kept * 2^exponent
  if (kept >> 40) {  // the carry ran out of the 40 bits
    kept >>= 1;
    ++exponent;
  }
  if (exponent + 39 > 126) throw FatalError(error::Overflow, where);
  return SoftExtended::FromParts(w.Negative(), kept, exponent);
}

#if KAVRIN_X87
// In long double, where it is the x87 format, the rounding stays in the
// floating-point registers instead of taking each value apart through memory
// and the integer registers as Store does.
//
// Veltkamp's split: with c = w * (2^24 + 1), hi = c - (c - w) is w rounded
// to nearest at 64 - 24 = 40 bits and lo = w - hi is exact. Store rounds by
// the first dropped bit alone, which is nearest with ties away from zero;
// the split breaks ties either way, so a tie is found apart: then
// hi + 2 lo, the other neighbour, is itself a 40-bit value (for any other
// lo it lies strictly between two), and the neighbour farther from zero
// wins. hi + 2 lo spans at most 64 bits, so it is exact. Values outside
// 2^-128 to 2^126, where the store can give zero or error 205 (and NaN), go
// to Store itself.
inline long double RoundToStored(long double w, Location where) {
  const long double magnitude = std::fabs(w);
  if (!(magnitude >= 0x1p-128L && magnitude < 0x1p126L)) [[unlikely]] {
    return static_cast<long double>(LoadStored(Store(w, where)));
  }
  constexpr long double split = 0x1p24L + 1;
  const long double c = w * split;
  const long double hi = c - (c - w);
  const long double lo = w - hi;
  const long double other = hi + 2 * lo;
  const long double otherC = other * split;
  if (otherC - (otherC - other) == other && std::fabs(other) > std::fabs(hi)) [[unlikely]] {
    return other;
  }
  return hi;
}
#endif

// Store done as RoundToStored does it, for a result that leaves the
// registers: the same StoredReal, errors included. What RoundToStored gives
// is a stored value (40 bits within the range, or zero), which a double
// holds exactly, so the conversion cannot round.
template <class W>
StoredReal StoreInRegisters(W w, Location where) {
  return StoredReal(static_cast<double>(RoundToStored(w, where)));
}

}  // namespace kavrin
