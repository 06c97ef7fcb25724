#include "points/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavrin {

namespace {

constexpr long MaxExponent = 4998;

__extension__ using U128 = unsigned __int128;

// 10^0 to 10^19, the powers of ten below 2^64.
constexpr std::array<std::uint64_t, 20> SmallTenToThe = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();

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
// correctly rounded value of the token, the one the exact path gives. The
// result lies within 10^-27 and 10^46, so no denormal and no overflow can
// enter.
constexpr std::size_t FastDigits = 19;
constexpr std::int64_t FastScale = 27;

// 5^0 to 5^27, the powers of five below 2^64.
constexpr std::array<std::uint64_t, FastScale + 1> FiveToThe = [] {
  std::array<std::uint64_t, FastScale + 1> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 5;
  return p;
}();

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

// The exact path works in integers only. A token below 10^-4951 or from
// 10^4933 up never gets there (see Exact), so with D the at most
// KeptDigits + 1 converted digits (the sticky one included) and the value
// D * 10^s:
//   - D < 10^11516 has at most 38256 bits;
//   - for s >= 0, D * 5^s <= D * 10^s < 10^4933 has at most 16385 bits;
//   - for s < 0, 5^-s with -s <= 11516 + 4950 has at most 38233 bits, and
//     the dividend is made 66 bits longer than it: at most 38299 bits (a
//     divisor below 2^64 and its dividend are scaled up by 64 bits at most).
// Every integer of the conversion thus fits in BigLimbs 64-bit limbs, fixed
// arrays on the stack whatever the token's length; at most two are live at
// once, some 9.6 KB.
constexpr std::int64_t MinOrder = -4950;  // 10^(order-1) <= value < 10^order
constexpr std::int64_t MaxOrder = 4933;
constexpr std::size_t MaxConvertedDigits = NumberToken::KeptDigits + 1;
constexpr std::size_t MaxFivePower = MaxConvertedDigits - MinOrder;
// Upper bounds on n digits' bits: log2(10) < 3.3220 and log2(5) < 2.3220.
constexpr std::size_t MaxBits =
    std::max(MaxConvertedDigits * 33220 / 10000 + 1, MaxFivePower * 23220 / 10000 + 1 + 66);
constexpr std::size_t BigLimbs = (MaxBits + 63) / 64;
static_assert(BigLimbs == 599);

constexpr int MinExponent = -16445;     // of the smallest denormal: the step of all denormals
constexpr int TopExponent = 16384;      // 2^16384 is beyond the extended range
constexpr int QuotientBits = 67;        // the exact path's integer part: below 2^67

int BitWidth(U128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(x));
}

// A non-negative integer of at most BigLimbs limbs, the lowest first.
class BigInteger {
 public:
  explicit BigInteger(std::uint64_t value) {
    if (value != 0) limbs_[size_++] = value;
  }

  // *this * factor + addend.
  void MultiplyAdd(std::uint64_t factor, std::uint64_t addend) {
    U128 carry = addend;
    for (std::size_t i = 0; i < size_; ++i) {
      const U128 product = static_cast<U128>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<std::uint64_t>(product);
      carry = product >> 64;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint64_t>(carry);
  }

  std::int64_t BitLength() const {
    return size_ == 0 ? 0 : static_cast<std::int64_t>(64 * (size_ - 1)) + std::bit_width(limbs_[size_ - 1]);
  }

  bool IsZero() const { return size_ == 0; }

  void ShiftLeft(std::int64_t bits) {
    const auto newSize = static_cast<std::size_t>((BitLength() + bits + 63) / 64);
    // From the top down, so every limb is read before it is written.
    for (std::size_t j = newSize; j-- > 0;) limbs_[j] = LimbShiftedLeft(j, bits);
    size_ = newSize;
  }

  // Returns whether a non-zero bit was dropped.
  bool ShiftRight(std::int64_t bits) {
    const bool dropped = AnyBitBelow(bits);
    const auto newSize = static_cast<std::size_t>(std::max<std::int64_t>(BitLength() - bits + 63, 0) / 64);
    for (std::size_t j = 0; j < newSize; ++j) limbs_[j] = LimbFrom(static_cast<std::int64_t>(64 * j) + bits);
    size_ = newSize;
    return dropped;
  }

  bool AnyBitBelow(std::int64_t bit) const {
    const auto whole = std::min(static_cast<std::size_t>(bit / 64), size_);
    for (std::size_t j = 0; j < whole; ++j) {
      if (limbs_[j] != 0) return true;
    }
    const auto part = static_cast<unsigned>(bit % 64);
    return whole < size_ && part != 0 && (limbs_[whole] << (64 - part)) != 0;
  }

  // The 128 bits from `bit` on.
  U128 BitsFrom(std::int64_t bit) const {
    return static_cast<U128>(LimbFrom(bit + 64)) << 64 | LimbFrom(bit);
  }

  // Subtracts divisor * 2^shift when that is no larger; returns whether it
  // did.
  bool SubtractShiftedIfFits(const BigInteger& divisor, std::int64_t shift) {
    const auto length = static_cast<std::size_t>((divisor.BitLength() + shift + 63) / 64);
    if (length > size_) return false;
    if (length == size_) {
      for (std::size_t j = size_; j-- > 0;) {
        const std::uint64_t d = divisor.LimbShiftedLeft(j, shift);
        if (limbs_[j] < d) return false;
        if (limbs_[j] > d) break;
      }
    }
    std::uint64_t borrow = 0;
    for (std::size_t j = static_cast<std::size_t>(shift / 64); j < size_ && (j < length || borrow != 0); ++j) {
      const std::uint64_t d = j < length ? divisor.LimbShiftedLeft(j, shift) : 0;
      const std::uint64_t a = limbs_[j];
      limbs_[j] = a - d - borrow;
      borrow = (a < d || (a == d && borrow != 0)) ? 1 : 0;
    }
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    return true;
  }

  // Subtracts m * factor * 2^(64 * limbs), which is no larger.
  void SubtractMultiple(const BigInteger& m, std::uint64_t factor, std::size_t limbs) {
    U128 carry = 0;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; limbs + i < size_ && (i < m.size_ || carry != 0 || borrow != 0); ++i) {
      const U128 product = static_cast<U128>(m.Limb(i)) * factor + carry;
      carry = product >> 64;
      const auto d = static_cast<std::uint64_t>(product);
      const std::uint64_t a = limbs_[limbs + i];
      limbs_[limbs + i] = a - d - borrow;
      borrow = (a < d || (a == d && borrow != 0)) ? 1 : 0;
    }
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

 private:
  std::uint64_t Limb(std::size_t i) const { return i < size_ ? limbs_[i] : 0; }

  // The 64 bits from `bit` on.
  std::uint64_t LimbFrom(std::int64_t bit) const {
    const auto i = static_cast<std::size_t>(bit / 64);
    const auto part = static_cast<unsigned>(bit % 64);
    return part == 0 ? Limb(i) : Limb(i) >> part | Limb(i + 1) << (64 - part);
  }

  // Limb j of *this * 2^bits.
  std::uint64_t LimbShiftedLeft(std::size_t j, std::int64_t bits) const {
    const auto whole = static_cast<std::size_t>(bits / 64);
    const auto part = static_cast<unsigned>(bits % 64);
    if (j < whole) return 0;
    const std::size_t i = j - whole;
    if (part == 0) return Limb(i);
    return Limb(i) << part | (i > 0 ? Limb(i - 1) >> (64 - part) : 0);
  }

  std::size_t size_ = 0;
  std::array<std::uint64_t, BigLimbs> limbs_;  // only the first size_ are ever read
};

// The digits as an integer, 19 at a time; the sticky digit, when there is
// one, as a last 1.
BigInteger DigitsAsInteger(const char* digits, std::size_t count, bool sticky) {
  BigInteger d(0);
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run = std::min<std::size_t>(count - i, 19);
    std::uint64_t chunk = 0;
    for (std::size_t j = 0; j < run; ++j) chunk = chunk * 10 + static_cast<std::uint64_t>(digits[i + j] - '0');
    d.MultiplyAdd(SmallTenToThe[run], chunk);
    i += run;
  }
  if (sticky) d.MultiplyAdd(10, 1);
  return d;
}

// 5^n, 27 factors of five at a time.
BigInteger PowerOfFive(std::int64_t n) {
  BigInteger p(1);
  for (; n >= FastScale; n -= FastScale) p.MultiplyAdd(FiveToThe[FastScale], 0);
  p.MultiplyAdd(FiveToThe[static_cast<std::size_t>(n)], 0);
  return p;
}

// A magnitude rounded to the working precision: significand * 2^exponent
// (0 * 2^0 for zero), or beyond the extended range.
struct Rounding {
  bool inRange = false;
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
  bool operator==(const Rounding&) const = default;
};

// (x + f) * 2^exponent, with 0 <= f < 1 and f > 0 exactly when `sticky`,
// rounded to nearest-even at the working precision: 64 bits, or the fewer
// bits the denormals have below 2^-16382. x is not 0 and below
// 2^QuotientBits, and when it has fewer than 66 bits, f is 0.
Rounding Rounded(U128 x, bool sticky, std::int64_t exponent) {
  const std::int64_t top = BitWidth(x) - 1 + exponent;  // 2^top <= value < 2^(top + 1)
  std::int64_t unit = std::max<std::int64_t>(top - 63, MinExponent);  // the step of working values there
  const std::int64_t drop = unit - exponent;
  U128 m;
  if (drop <= 0) {  // at most 64 bits, exact
    m = x;
    unit = exponent;
  } else if (drop > QuotientBits) {  // the value is below 2^(unit - 1): half a step
    m = 0;
  } else {
    m = x >> drop;
    const bool half = ((x >> (drop - 1)) & 1) != 0;
    const bool rest = sticky || (x & ((U128{1} << (drop - 1)) - 1)) != 0;
    if (half && (rest || (m & 1) != 0)) ++m;
    if (m == U128{1} << 64) {  // rounded up into the next binade
      m >>= 1;
      ++unit;
    }
  }
  if (m == 0) return {true, 0, 0};
  if (unit + BitWidth(m) > TopExponent) return {};  // rounded to 2^16384 or beyond
  return {true, static_cast<std::uint64_t>(m), unit};
}

// The integer part of n / divisor, for n < 2^QuotientBits * divisor; n is
// left as the remainder, and both may be scaled by the same power of two.
//
// With divisor's top 64 bits t (below it, j bits) and a = n / 2^(j+3)
// rounded down (below 2^128), e = 8 * floor(a / (t + 1)) is at most the
// quotient q, and q - e < 8 (a + 1) / t - 8 a / (t + 1) + 8
// = 8 (a + t + 1) / (t (t + 1)) + 8, under 16 + 1 + 8 as t >= 2^63: the
// rest of q is found a bit at a time from 2^4 down.
U128 Quotient(BigInteger& n, BigInteger& divisor) {
  if (divisor.BitLength() < 64) {  // make t the whole divisor's top 64 bits
    const std::int64_t scale = 64 - divisor.BitLength();
    n.ShiftLeft(scale);
    divisor.ShiftLeft(scale);
  }
  const std::int64_t below = divisor.BitLength() - 64;
  const auto top = static_cast<std::uint64_t>(divisor.BitsFrom(below));
  U128 q = 8 * (n.BitsFrom(below + 3) / (U128{top} + 1));
  n.SubtractMultiple(divisor, static_cast<std::uint64_t>(q), 0);
  n.SubtractMultiple(divisor, static_cast<std::uint64_t>(q >> 64), 1);
  for (int bit = 4; bit >= 0; --bit) {
    if (n.SubtractShiftedIfFits(divisor, bit)) q += U128{1} << bit;
  }
  return q;
}

// d * 10^s rounded, for d >= 1 of an order within MinOrder..MaxOrder + 1;
// d is used up.
//
// For s >= 0 the value is the integer d * 5^s * 2^s; for s < 0 it is
// d * 2^k / 5^-s * 2^(s - k), with k chosen so that the integer part q of
// d * 2^k / 5^-s has 66 or 67 bits (for k < 0, d * 2^k is d shifted right,
// and q is still the integer part of the whole quotient). Either way the
// value is (x + f) * 2^E with an integer x of at most 67 bits, a known E
// and 0 <= f < 1, of which only whether it is 0 is kept. 66 bits are the
// 64 of the significand, the halving bit and one more, so the rounding
// sees where the value lies between two working values exactly; the
// denormals keep fewer.
Rounding RoundedDecimal(BigInteger& d, std::int64_t s) {
  if (s >= 0) {
    for (std::int64_t n = s; n > 0; n -= FastScale) {
      d.MultiplyAdd(FiveToThe[static_cast<std::size_t>(std::min(n, FastScale))], 0);
    }
    const std::int64_t drop = std::max<std::int64_t>(d.BitLength() - QuotientBits, 0);
    return Rounded(d.BitsFrom(drop), d.AnyBitBelow(drop), s + drop);
  }

  BigInteger divisor = PowerOfFive(-s);
  const std::int64_t k = divisor.BitLength() + QuotientBits - 1 - d.BitLength();
  bool sticky = false;
  if (k >= 0) {
    d.ShiftLeft(k);
  } else {
    sticky = d.ShiftRight(-k);
  }
  const U128 q = Quotient(d, divisor);
  return Rounded(q, sticky || !d.IsZero(), s - k);
}

// Long tokens are first rounded from their leading PrefixDigits digits P
// alone: the value lies in [P * 10^r, (P + 1) * 10^r), and rounding is
// monotonic, so when both ends round alike the value does too. Only a
// value within some 10^-37 of its own size from a halfway point or a range
// limit needs all its digits.
constexpr std::size_t PrefixDigits = 38;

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
  // The value lies in [10^(order-1), 10^order). From 10^4933 up it is beyond
  // the extended range (which ends below 1.19e4932); below 10^-4951 it is
  // under half the smallest denormal (1.8e-4951) and rounds to zero.
  const std::int64_t order = static_cast<std::int64_t>(count_) + scale;
  if (order > MaxOrder) return {};
  if (order < MinOrder) return {WorkingFromParts(negative_, 0, 0), true};

  Rounding rounding;
  bool decided = false;
  if (count_ > PrefixDigits) {
    const std::int64_t r = scale + static_cast<std::int64_t>(count_ - PrefixDigits);
    const auto roundedEnd = [&](std::uint64_t plus) {  // P + plus, times 10^r
      BigInteger end = DigitsAsInteger(digits_.data(), PrefixDigits, false);
      end.MultiplyAdd(1, plus);
      return RoundedDecimal(end, r);
    };
    rounding = roundedEnd(0);
    decided = rounding == roundedEnd(1);
  }
  if (!decided) {
    BigInteger d = DigitsAsInteger(digits_.data(), count_, sticky_);
    rounding = RoundedDecimal(d, sticky_ ? scale - 1 : scale);
  }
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

namespace {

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
