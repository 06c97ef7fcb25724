/*
 * Formats a fatal error's number and location as one line of text.
 */
#include "points/fatal_error.h"

#include <cstdio>

namespace kavrin {

std::string FatalErrorLine(const FatalError& e) {
  // Any int fits: at most 41 characters plus the terminator.
  char line[48];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", e.Number(),
                unsigned{e.Where().segment}, unsigned{e.Where().offset});
  return line;
}

}  // namespace kavrin
