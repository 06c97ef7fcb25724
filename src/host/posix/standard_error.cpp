/*
 * Asks the kernel about standard error afresh on each call.
 */
#include "host/standard_error.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kavrin {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  winsize size{};
  // On a pipe or file the ioctl fails, giving 0.
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace kavrin
