// The text forms of numbers: the number token read from the point file and
// the width argument, the fixed-point field of the output file and the
// counter on the screen.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "points/stored_real.h"

namespace kavrin {

struct ParsedNumber {
  Working value = WorkingFromParts(false, 0, 0);  // 0 when !ok
  bool ok = false;
};

// A number token taken in pieces as it is read, in constant memory however
// long it is:
//   number   = [sign] mantissa [exponent]
//   mantissa = digits ["." [digits]] | "." [digits]
//   exponent = ("E" | "e") [sign] (digits | "$" hexdigits), within -4998..4998
// Any other character, wherever it stands, makes the token not a number.
// Value gives the token's decimal value correctly rounded to the working
// precision; a value beyond the extended range is not a number.
class NumberToken {
 public:
  // Enough leading significant digits to decide every rounding to the
  // working precision; see decimal_rounding.cpp for the bound.
  static constexpr std::size_t KeptDigits = 11515;

  // The next bytes of the token; a token may come in any number of pieces.
  void Append(std::string_view bytes);
  ParsedNumber Value() const;

 private:
  enum class State { Start, Sign, Integer, Fraction, ExponentMark, ExponentSign, HexMark, Exponent, NotANumber };

  const char* TakeDigits(const char* p, const char* end, bool inFraction);
  bool Step(char c);
  ParsedNumber Exact(std::int64_t scale) const;

  State state_ = State::Start;
  bool negative_ = false;
  bool negativeExponent_ = false;
  bool hexExponent_ = false;
  bool sticky_ = false;      // a non-zero digit beyond the kept ones
  std::size_t count_ = 0;    // kept digits, from the first non-zero one
  std::int64_t scale_ = 0;   // value = kept digits as an integer * 10^(scale_ + exponent)
  long exponent_ = 0;
  std::array<char, KeptDigits> digits_;  // only the first count_ are ever read
};

// Converts a whole number token, as NumberToken does.
ParsedNumber ParseNumber(std::string_view text);

// The channel width as the run stores it from its argument: 0 when the
// argument is not a number or too small to store, error 205 when too large.
StoredReal StoreWidth(std::string_view argument);
// The same from the argument already parsed.
StoredReal StoreWidth(const ParsedNumber& argument);

// The stored value of the number that the shortest round-trip decimal text
// of the finite double `x` writes: its fewest significant digits that read
// back as x, the nearest to x of those (std::to_chars in scientific form,
// as Python's repr). Exactly Store(ParseNumber(text).value, where), error
// 205 included. It is
// StoreDouble(x) except where x is halfway between two stored values (bits
// 41 to 53 of its significand 1 and twelve zeros) or 2^-128 in magnitude
// (number_token.cpp argues it); only there is the text made, by StoreTextOf.
StoredReal StoreTextOf(double x, Location where);
inline StoredReal StoreShortestText(double x, Location where) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool tie = (bits & 0x1fff) == 0x1000;
  if (!tie && (bits & ~(std::uint64_t{1} << 63)) != std::bit_cast<std::uint64_t>(0x1p-128)) [[likely]] {
    return StoreDouble(x, where);
  }
  return StoreTextOf(x, where);
}

// Width 10, three decimals, halves away from zero; never cut.
std::string FormatFixed(StoredReal s);

// The longest FormatFixed text: a sign, the 37 digits of a value below
// 10^36 whose 18th digit rounds up to 10^36, the point and three decimals.
constexpr std::size_t MaxFixedWidth = 42;

// FormatFixed(s) written from `out` on, which has room for MaxFixedWidth
// characters; returns the end of the text.
char* WriteFixed(char* out, StoredReal s);

// A 16-bit counter right-aligned in `width`; never cut.
std::string FormatInteger(int n, int width);

}  // namespace kavrin
