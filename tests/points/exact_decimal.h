// Decimal digit strings that lie exactly on a binary value or a given
// distance beside it, for tokens aimed at the roundings of the number text:
// halfway points between two working values, the ends of the extended
// range, the denormals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::test_decimal {

__extension__ using U128 = unsigned __int128;

// The decimal digits of v.
inline std::string DecimalDigits(U128 v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return digits;
}

// 5^k, for 5^k below 2^128 (k <= 55).
inline U128 PowerOfFive(int k) {
  U128 p = 1;
  while (k-- > 0) p *= 5;
  return p;
}

// digits * 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact decimal of h * 2^k, for h > 0. With k < 0 it is h * 5^-k * 10^k.
inline Decimal ExactDecimal(U128 h, int k) {
  constexpr std::uint32_t Base = 1'000'000'000;  // nine digits a limb, the lowest first
  std::vector<std::uint32_t> limbs;
  for (; h != 0; h /= Base) limbs.push_back(static_cast<std::uint32_t>(h % Base));
  const auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % Base);
      carry = product / Base;
    }
    for (; carry != 0; carry /= Base) limbs.push_back(static_cast<std::uint32_t>(carry % Base));
  };
  // 5^13 and 2^29 times a limb stay below 2^64.
  const std::uint32_t prime = k < 0 ? 5 : 2;
  const int chunk = k < 0 ? 13 : 29;
  for (int n = k < 0 ? -k : k; n > 0; n -= chunk) {
    std::uint32_t factor = 1;
    for (int i = 0; i < std::min(n, chunk); ++i) factor *= prime;
    multiply(factor);
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    digits += std::string(9 - part.size(), '0') + part;
  }
  return {digits, k < 0 ? k : 0};
}

// The decimal a far non-zero digit above (Above) or below (Below) d: d
// followed by `zeros` zeros and a 1, or d less one unit of its last digit
// followed by zeros + 1 nines.
inline Decimal Above(const Decimal& d, int zeros) {
  return {d.digits + std::string(static_cast<std::size_t>(zeros), '0') + "1", d.exponent - zeros - 1};
}

inline Decimal Below(const Decimal& d, int zeros) {
  std::string digits = d.digits;
  std::size_t i = digits.size();
  while (digits[--i] == '0') digits[i] = '9';
  --digits[i];
  return {digits + std::string(static_cast<std::size_t>(zeros) + 1, '9'), d.exponent - zeros - 1};
}

// One form of d that every conversion reads alike: its first digit, the
// point, the rest and the exponent of the first digit (never beyond +-4998
// for a value within the extended range).
inline std::string ScientificToken(const Decimal& d, bool negative = false) {
  const int order = d.exponent + static_cast<int>(d.digits.size()) - 1;
  return (negative ? "-" : "") + d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(order);
}

}  // namespace kavrin::test_decimal
