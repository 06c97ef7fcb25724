/*
 * Hands the command line, the terminal screen and the break signal to one run, then writes the
 * texts it returns and exits with its status.
 */
#include <string>
#include <vector>

#include "host/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  kavrin::PrepareRunProcess();
  const std::vector<std::string> args = kavrin::ProgramArguments(argc, argv);
  const std::unique_ptr<kavrin::Screen> screen = kavrin::OpenTerminalScreen();
  const kavrin::RunOutcome outcome = kavrin::Run(args, *screen, kavrin::ProcessBreak());
  // Nowhere left to report to when these fail.
  kavrin::WriteStandardOutput(outcome.standardOutput);
  kavrin::WriteStandardError(outcome.standardError);
  return outcome.status;
}
