// The exactness contract of kavrin's arithmetic.
//
// Every coordinate, the channel width and every stored distance is a
// StoredReal: a 40-bit significand with an exponent range of 2^-128 up to
// just below 2^127 (the value set of a 6-byte real with bias 129). Values
// between stores are Working values: x87 extended precision, 64-bit
// significand, every operation rounded to nearest-even.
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

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

#include "host/fatal_error.h"

namespace kavrin {

using Working = long double;
static_assert(std::numeric_limits<Working>::digits == 64,
              "the working precision is x87 extended: a 64-bit significand");
static_assert(std::numeric_limits<Working>::max_exponent == 16384,
              "the working precision is x87 extended: a 15-bit exponent");
static_assert(std::numeric_limits<Working>::is_iec559);

// The working value +-significand * 2^exponent, which the caller knows to be
// one exactly (at most 64 significant bits, within the extended range, the
// extended denormals included): the number text builds its results this way.
inline Working WorkingFromParts(bool negative, std::uint64_t significand, int exponent) {
  const Working magnitude = std::ldexp(static_cast<Working>(significand), exponent);
  return negative ? -magnitude : magnitude;
}

class StoredReal {
 public:
  constexpr StoredReal() = default;  // zero

  friend constexpr Working LoadStored(StoredReal s) { return s.value_; }
  // The same value as a double, also exact: for estimates in plain double.
  friend constexpr double LoadStoredDouble(StoredReal s) { return s.value_; }
  friend StoredReal Store(Working w, Location where);
  friend StoredReal StoreInRegisters(Working w, Location where);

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

// Store's rounding for a value that stays a working value: always exactly
// LoadStored(Store(w, where)), errors included, but done in the floating-point
// registers. LineDistance, which the pass runs for every probe the filter
// cannot decide, rounds four values in a row this way and keeps them where
// its arithmetic is, instead of taking each apart through memory and the
// integer registers as Store does.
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
inline Working RoundToStored(Working w, Location where) {
  const Working magnitude = std::fabs(w);
  if (!(magnitude >= 0x1p-128L && magnitude < 0x1p126L)) [[unlikely]] {
    return LoadStored(Store(w, where));
  }
  constexpr Working split = 0x1p24L + 1;
  const Working c = w * split;
  const Working hi = c - (c - w);
  const Working lo = w - hi;
  const Working other = hi + 2 * lo;
  const Working otherC = other * split;
  if (otherC - (otherC - other) == other && std::fabs(other) > std::fabs(hi)) [[unlikely]] {
    return other;
  }
  return hi;
}

// Store done as RoundToStored does it, for a result that leaves the
// registers: the same StoredReal, errors included. What RoundToStored gives
// is a stored value (40 bits within the range, or zero), which a double
// holds exactly, so the conversion cannot round.
inline StoredReal StoreInRegisters(Working w, Location where) {
  return StoredReal(static_cast<double>(RoundToStored(w, where)));
}

}  // namespace kavrin
