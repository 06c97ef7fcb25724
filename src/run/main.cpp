#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "host/break_signal.h"
#include "host/ending_signals.h"
#include "host/terminal.h"
#include "run/run.h"

int main(int argc, char** argv) {
  kavrin::SigintBreak::Install();
  // A file size limit then fails the write (error 101) instead of killing
  // the process, so the temporary output file is still removed.
  std::signal(SIGXFSZ, SIG_IGN);
  kavrin::EndingSignals::Install();

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  kavrin::TerminalScreen screen;
  kavrin::SigintBreak breaks;
  const kavrin::RunOutcome outcome = kavrin::Run(args, screen, breaks);

  const std::string& line = outcome.standardOutput;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;  // nowhere left to report to
    written += static_cast<std::size_t>(n);
  }
  return outcome.status;
}
