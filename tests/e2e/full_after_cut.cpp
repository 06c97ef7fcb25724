// Runs a program as btrfs treats it when the volume is full: the first
// ftruncate cuts the file and still fails with ENOSPC, and every pwrite64
// after it fails with ENOSPC without writing. strace can make a call fail
// only instead of making it, so this small tracer does it, on x86-64.
//
//   kavrin_full_after_cut program [argument ...]
//
// Exits as the program did (128 + n when signal n ended it); 125 when it
// cannot trace here.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
#if defined(__x86_64__)
  if (argc < 2) return 125;
  const pid_t child = ::fork();
  if (child == 0) {
    // The leak checker of a sanitizer build cannot run under ptrace.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execvp(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 125;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entering = true;
  bool cut = false;      // the first ftruncate has been made
  bool skipped = false;  // the call now being made was turned into no call
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    signal = 0;
    if (::waitpid(child, &status, 0) != child) return 125;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);  // the exec's own trap is no signal
      continue;
    }
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
    if (entering) {
      if (cut && regs.orig_rax == SYS_pwrite64) {
        regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: nothing is written
        ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
        skipped = true;
      }
    } else if (skipped || (!cut && regs.orig_rax == SYS_ftruncate && regs.rax == 0)) {
      cut = true;
      skipped = false;
      regs.rax = static_cast<unsigned long long>(-ENOSPC);
      ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
    }
    entering = !entering;
  }
#else
  (void)argc;
  (void)argv;
  std::fputs("kavrin_full_after_cut traces x86-64 programs only\n", stderr);
  return 125;
#endif
}
