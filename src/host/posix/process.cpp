/*
 * Gives the rest of the program its view of the process: arguments, signal setup, terminal,
 * standard streams and usable cores. Failed writes return false with an optional reason, and the
 * core and width queries fall back to 1 and 0 rather than report an error.
 */
#include "host/process.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/posix/ending_signals.h"
#include "host/posix/sigint_break.h"
#include "host/posix/terminal_screen.h"

namespace kavrin {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
  // past the end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareRunProcess() {
  SigintBreak::Install();
  // A file size limit then fails the write (error 101) instead of killing
  // the process, so the temporary output file is still removed.
  std::signal(SIGXFSZ, SIG_IGN);
  EndingSignals::Install();
}

void PrepareCompanionProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
  EndingSignals::Install(/*companion=*/true);
}

std::unique_ptr<Screen> OpenTerminalScreen() { return std::make_unique<TerminalScreen>(); }

BreakSignal& ProcessBreak() {
  // Built on the first call; every caller shares this one object.
  static SigintBreak breaks;
  return breaks;
}

namespace {

// A short write continues with the rest: 4 of 6 bytes taken leaves 2. On failure, earlier bytes
// are already out.
bool WriteAll(int fd, std::string_view text, std::string* reason) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in.
      if (reason != nullptr) *reason = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteStandardOutput(std::string_view text, std::string* reason) { return WriteAll(STDOUT_FILENO, text, reason); }

bool WriteStandardError(std::string_view text, std::string* reason) { return WriteAll(STDERR_FILENO, text, reason); }

// Counts the cores the affinity mask allows, so a run bound to 2 of 16 gets 2.
unsigned UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace kavrin
