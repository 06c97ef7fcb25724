// Runs the built kavrin as a user would: in a pseudo-terminal that is its
// controlling terminal, with standard output on a pipe of its own, so the
// screen bytes, the standard output and the exit status are seen apart.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kavrin::e2e {

struct ProgramRun {
  std::string screen;  // every byte written to the terminal
  std::string out;     // standard output
  int status = -1;     // exit status; 128 + n when killed by signal n
};

struct RunOptions {
  std::string cwd = ".";
  bool terminal = true;  // false: no controlling terminal at all
  // Run as this user and group instead (the tests may run as root).
  bool dropPrivileges = false;
  uid_t uid = 65534;
  gid_t gid = 65534;
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes; SIGXFSZ is left at its default
  // Run kavrin through this command (strace, to inject faults): the command
  // gets kavrin's path and arguments after its own.
  std::vector<std::string> through;
  // Send SIGINT once this returns true for the screen so far.
  std::function<bool(const std::string& screen)> interruptWhen;
};

ProgramRun RunKavrin(const std::vector<std::string>& args, const RunOptions& options = {});

// Start without waiting: for runs at the same time. Wait collects one.
pid_t StartKavrin(const std::vector<std::string>& args, const std::string& cwd);
int WaitStatus(pid_t pid);

}  // namespace kavrin::e2e
