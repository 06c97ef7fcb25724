// The exact decimal rounding of a number token (decimal_rounding.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

// A magnitude rounded to the working precision: significand * 2^exponent
// (0 * 2^0 for zero), or beyond the extended range.
struct Rounding {
  bool inRange = false;
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
  bool operator==(const Rounding&) const = default;
};

// D * 10^scale rounded to nearest-even at the working precision, D the
// integer of the `count` digits from `digits` (at most KeptDigits, the first
// not 0). With `sticky`, non-zero digits were dropped after them: the value
// then lies strictly between D * 10^scale and (D + 1) * 10^scale.
Rounding RoundDecimal(const char* digits, std::size_t count, bool sticky, std::int64_t scale);

}  // namespace kavrin
