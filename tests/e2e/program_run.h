// Runs the built kavrin as a user would: in a pseudo-terminal that is its
// controlling terminal, with standard output on a pipe of its own, so the
// screen bytes, the standard output and the exit status are seen apart; and
// without a terminal, standard error on a pipe of its own too.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace kavrin::e2e {

// Whether kavrin runs under an emulator: a build for another machine.
#ifdef KAVRIN_EMULATOR
inline constexpr bool kEmulated = true;
#else
inline constexpr bool kEmulated = false;
#endif

struct ProgramRun {
  std::string screen;    // every byte written to the terminal
  std::string out;       // standard output
  std::string err;       // standard error without a terminal (with one it is part of `screen`)
  int status = -1;       // exit status; 128 + n when killed by signal n
  bool stopped = false;  // stopped (by SIGTTOU, say) instead of ending; then killed
};

// How the break of RunOptions::interruptWhen reaches the program.
enum class BreakBy {
  Kill,   // SIGINT sent by kill(2), as another program sends it
  Typed,  // Ctrl-C typed: the terminal's interrupt character
};

// What becomes of the terminal once interruptWhen holds, from just before
// the break to the end of the run.
enum class ScreenThen {
  Read,     // still read
  NotRead,  // nobody reads it: the program's writes block once it is full
  Stopped,  // output stopped by Ctrl-S (needs IXON in inputModes)
};

struct RunOptions {
  std::string cwd = ".";
  bool terminal = true;  // false: no controlling terminal at all
  // Run as this user and group instead (the tests may run as root).
  bool dropPrivileges = false;
  uid_t uid = 65534;
  gid_t gid = 65534;
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes; SIGXFSZ is left at its default
  rlim_t dataLimit = RLIM_INFINITY;      // bytes of heap and other private memory
  // Run kavrin through this command (strace, to inject faults): the command
  // gets kavrin's path and arguments after its own.
  std::vector<std::string> through;
  // Break once this returns true for the screen so far, but never before
  // the program catches SIGINT. A run still going 10 s after its break is
  // killed (status 137).
  std::function<bool(const std::string& screen)> interruptWhen;
  BreakBy breakBy = BreakBy::Kill;
  ScreenThen screenThen = ScreenThen::Read;
  // Modes added to the raw terminal, whose bytes arrive exactly as written
  // and where Ctrl-C still breaks: ECHO | ECHOCTL as on a user's terminal,
  // TOSTOP; IXON in inputModes for Ctrl-S.
  tcflag_t localModes = 0;
  tcflag_t inputModes = 0;
  // As `kavrin ... &` from a job-control shell: the program in a process
  // group of its own, a stand-in shell in the terminal's foreground.
  bool background = false;
};

ProgramRun RunKavrin(const std::vector<std::string>& args, const RunOptions& options = {});

// The argument vector that starts kavrin with `args` as the runs here do
// (under the emulator of a build for another machine), for a test that
// forks by itself; made before the fork, it holds pointers into `args`.
std::vector<char*> KavrinArgv(const std::vector<std::string>& args);

// Start without waiting: for runs at the same time. Wait collects one.
pid_t StartKavrin(const std::vector<std::string>& args, const std::string& cwd);
int WaitStatus(pid_t pid);

}  // namespace kavrin::e2e
