// The exact decimal rounding of a number token: its kept digits and scale
// to the working precision, correctly rounded, in integers only (big
// integers in fixed arrays on the stack, so in the same few kilobytes
// whatever the token's length). It defines a token's value; the token's fast
// path is held to it.
#include "points/decimal_rounding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

#include "points/decimal_powers.h"
#include "points/number_text.h"

namespace kavrin {

namespace {

using decimal::FiveToThe;
using decimal::SmallTenToThe;
using decimal::U128;

// 5^27, the most factors of five in one 64-bit multiplication.
constexpr std::int64_t MaxFiveFactors = std::ssize(FiveToThe) - 1;

// The token keeps the first KeptDigits significant digits and whether a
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

// The rounding works in integers only. A token below 10^-4951 or from
// 10^4933 up never gets there (see RoundDecimal), so with D the at most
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
constexpr int QuotientBits = 67;        // the integer part of RoundedDecimal: below 2^67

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
  for (; n >= MaxFiveFactors; n -= MaxFiveFactors) p.MultiplyAdd(FiveToThe[MaxFiveFactors], 0);
  p.MultiplyAdd(FiveToThe[static_cast<std::size_t>(n)], 0);
  return p;
}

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
    for (std::int64_t n = s; n > 0; n -= MaxFiveFactors) {
      d.MultiplyAdd(FiveToThe[static_cast<std::size_t>(std::min(n, MaxFiveFactors))], 0);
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

Rounding RoundDecimal(const char* digits, std::size_t count, bool sticky, std::int64_t scale) {
  // The value lies in [10^(order-1), 10^order). From 10^4933 up it is beyond
  // the extended range (which ends below 1.19e4932); below 10^-4951 it is
  // under half the smallest denormal (1.8e-4951) and rounds to zero.
  const std::int64_t order = static_cast<std::int64_t>(count) + scale;
  if (order > MaxOrder) return {};
  if (order < MinOrder) return {true, 0, 0};

  Rounding rounding;
  bool decided = false;
  if (count > PrefixDigits) {
    const std::int64_t r = scale + static_cast<std::int64_t>(count - PrefixDigits);
    const auto roundedEnd = [&](std::uint64_t plus) {  // P + plus, times 10^r
      BigInteger end = DigitsAsInteger(digits, PrefixDigits, false);
      end.MultiplyAdd(1, plus);
      return RoundedDecimal(end, r);
    };
    rounding = roundedEnd(0);
    decided = rounding == roundedEnd(1);
  }
  if (!decided) {
    BigInteger d = DigitsAsInteger(digits, count, sticky);
    rounding = RoundedDecimal(d, sticky ? scale - 1 : scale);
  }
  return rounding;
}

}  // namespace kavrin
