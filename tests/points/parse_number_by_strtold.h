// The reference conversion for the equivalence tests of ParseNumber: the
// same grammar, the whole token converted by strtold.
#pragma once

#include <string_view>

#include "points/number_text.h"

namespace kavrin {

ParsedNumber ParseNumberByStrtold(std::string_view text);

}  // namespace kavrin
