// Powers of ten and of five in 64-bit integers, and the 128-bit integer,
// shared by the number token, its exact rounding and the printed forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavrin::decimal {

__extension__ using U128 = unsigned __int128;

// 10^0 to 10^19, the powers of ten below 2^64.
inline constexpr std::array<std::uint64_t, 20> SmallTenToThe = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();

// 5^0 to 5^27, the powers of five below 2^64.
inline constexpr std::array<std::uint64_t, 28> FiveToThe = [] {
  std::array<std::uint64_t, 28> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 5;
  return p;
}();

}  // namespace kavrin::decimal
