// The reference field for the equivalence tests of FormatFixed: the same
// digits, built from strings.
#pragma once

#include <string>

#include "points/stored_real.h"

namespace kavrin {

std::string FormatFixedByStrings(StoredReal s);

}  // namespace kavrin
