// The number token: its grammar, read a piece at a time in constant memory
// however long the token is, and its value. A short token's value is one
// exact operation of the working type (the fast path); any other goes to the
// exact decimal rounding (decimal_rounding.cpp), which is the definition of
// the value the fast path must equal.
#include "points/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "points/decimal_powers.h"
#include "points/decimal_rounding.h"

namespace kavrin {

namespace {

using decimal::FiveToThe;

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
// 10^|s| = 5^|s| * 2^|s|, since 5^27 < 2^64. Both are built from those
// integers. One multiplication (s >= 0) or division (s < 0) of two exact
// operands rounds the exact product or quotient once, to nearest-even: the
// correctly rounded value of the token, the one RoundDecimal gives. The
// result lies within 10^-27 and 10^46, so no denormal and no overflow can
// enter.
constexpr std::size_t FastDigits = 19;
constexpr std::int64_t FastScale = 27;

static_assert(FastScale < std::ssize(FiveToThe));

// 10^k as a working value, for k <= FastScale. Made on first use, so that
// no other start-up code can reach it before it is made.
Working PowerOfTen(std::int64_t k) {
  static const std::array<Working, FastScale + 1> powers = [] {
    std::array<Working, FastScale + 1> p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = WorkingFromParts(false, FiveToThe[i], static_cast<int>(i));
    return p;
  }();
  return powers[static_cast<std::size_t>(k)];
}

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
  if (count_ == 0) return {WorkingFromParts(negative_, 0, 0), true};
  if (count_ <= FastDigits && scale >= -FastScale && scale <= FastScale) {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < count_; ++i) d = d * 10 + static_cast<std::uint64_t>(digits_[i] - '0');
    const Working digits = WorkingFromParts(negative_, d, 0);
    const Working value = scale >= 0 ? digits * PowerOfTen(scale) : digits / PowerOfTen(-scale);
    return {value, true};
  }
  return Exact(scale);
}

ParsedNumber NumberToken::Exact(std::int64_t scale) const {
  const Rounding rounding = RoundDecimal(digits_.data(), count_, sticky_, scale);
  if (!rounding.inRange) return {};
  return {WorkingFromParts(negative_, rounding.significand, static_cast<int>(rounding.exponent)), true};
}

ParsedNumber ParseNumber(std::string_view text) {
  NumberToken token;
  token.Append(text);
  return token.Value();
}

StoredReal StoreWidth(std::string_view argument) { return StoreWidth(ParseNumber(argument)); }

StoredReal StoreWidth(const ParsedNumber& argument) {
  // An unusable width reads as 0, and why it was unusable is not reported.
  return Store(argument.value, where::StoreWidth);
}

// StoreShortestText (number_text.h) takes the text only where it must. Let
// S be any decimal text that reads as the double x (its shortest text
// among them), D its exact value and W = ParseNumber(S), D rounded to 64
// bits. D lies within half a double step of x, and W within half a 64-bit
// step of D, 2^-12 of a double step: W is less than one double step from x
// (below a power of two the step is half the one above, which only brings
// W closer).
//
// Store keeps the top 40 bits and adds the 41st, so its result depends only
// on the value cut after the 41st bit, and such cuts lie 2^12 double steps
// apart. Where the bits 42 to 53 of x's significand are not all zero, the
// nearest cut on either side is at least a double step away, so W is cut
// where x is: Store(W) = Store(x). Where they are all zero, x is a cut; W no
// smaller in magnitude is cut there too, and W smaller in magnitude is cut
// one 41-bit step lower. When x's 41st bit is 0 that step has its 41st bit
// set and Store rounds it back up to x (also across a power of two, where
// the step lies in the binade below), except at 2^-128, below which Store
// gives 0 before rounding. When x's 41st bit is 1, x lies halfway between
// two stored values and W rounds the other way.
//
// So Store(x) is every such text's value stored except for two patterns:
// bits 41 to 53 being 1 and twelve zeros (a tie), and |x| = 2^-128 (whose
// shortest text happens to lie above it; the argument does not rely on
// that). Only those make the text. Every double is a working value, so
// Working(x) is exact (StoreDouble stores it), and x from 2^127 up gives
// error 205 both ways.
StoredReal StoreTextOf(double x, Location where) {
  char text[32];
  const char* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  return Store(ParseNumber(std::string_view(text, static_cast<std::size_t>(end - text))).value, where);
}

}  // namespace kavrin
