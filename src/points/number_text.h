// The text forms of numbers: the number token read from the point file and
// the width argument, the fixed-point field of the output file and the
// counter on the screen.
#pragma once

#include <string>
#include <string_view>

#include "points/stored_real.h"

namespace kavrin {

struct ParsedNumber {
  Working value = 0.0L;  // 0 when !ok
  bool ok = false;
};

// Converts a whole number token:
//   number   = [sign] mantissa [exponent]
//   mantissa = digits ["." [digits]] | "." [digits]
//   exponent = ("E" | "e") [sign] (digits | "$" hexdigits), within -4998..4998
// The value is the token's decimal value correctly rounded to the working
// precision; a value beyond the extended range is not a number.
ParsedNumber ParseNumber(std::string_view text);

// Width 10, three decimals, halves away from zero; never cut.
std::string FormatFixed(StoredReal s);

// A 16-bit counter right-aligned in `width`; never cut.
std::string FormatInteger(int n, int width);

}  // namespace kavrin
