/*
 * Prints working values by converting them to long double.
 */
#include "points/soft_extended.h"

#include <ostream>

namespace kavrin {

// The conversion is explicit, so the cast is required.
std::ostream& operator<<(std::ostream& out, SoftExtended w) { return out << static_cast<long double>(w); }

}  // namespace kavrin
