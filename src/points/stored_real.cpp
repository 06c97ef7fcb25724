#include "points/stored_real.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavrin {

#if !KAVRIN_WORKING_IS_X87
StoredReal Store(Working w, Location where) { return StoreInRegisters(w, where); }
#else
StoredReal Store(Working w, Location where) {
  if (std::isnan(w)) throw FatalError(error::InvalidOperation, where);
  if (!(std::fabs(w) >= 0x1p-128L)) return StoredReal();

  // x87 extended: 64-bit significand with an explicit integer bit, then
  // sign and a 15-bit exponent. |w| >= 2^-128 is far above the extended
  // denormals, so the integer bit is set.
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, &w, sizeof significand);
  std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&w) + 8,
              sizeof signAndExponent);
  const bool negative = (signAndExponent & 0x8000) != 0;
  int exponent = (signAndExponent & 0x7fff) - 16383;  // w = 1.fff... * 2^exponent

  // The first dropped bit alone decides: a dropped tail of exactly one half
  // rounds up, so ties go away from zero and the bits below never matter.
  std::uint64_t kept = (significand >> 24) + ((significand >> 23) & 1);
  if (kept >> 40) {  // the carry ran out of the significand
    kept >>= 1;
    ++exponent;
  }
  if (exponent > 126) throw FatalError(error::Overflow, where);  // isinf lands here too

  // The 40 bits become the top of a double's 52-bit fraction, exactly; built
  // from bits because this runs four times in every distance test.
  const std::uint64_t bits = (std::uint64_t{negative} << 63) |
                             (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                             ((kept & ((std::uint64_t{1} << 39) - 1)) << 13);
  return StoredReal(std::bit_cast<double>(bits));
}
#endif

}  // namespace kavrin
