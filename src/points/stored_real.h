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

#include <compare>
#include <limits>

#include "host/fatal_error.h"

namespace kavrin {

using Working = long double;
static_assert(std::numeric_limits<Working>::digits == 64,
              "the working precision is x87 extended: a 64-bit significand");
static_assert(std::numeric_limits<Working>::max_exponent == 16384,
              "the working precision is x87 extended: a 15-bit exponent");
static_assert(std::numeric_limits<Working>::is_iec559);

class StoredReal {
 public:
  constexpr StoredReal() = default;  // zero

  friend constexpr Working LoadStored(StoredReal s) { return s.value_; }
  friend StoredReal Store(Working w, Location where);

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

}  // namespace kavrin
