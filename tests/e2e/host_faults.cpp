/*
 * Wraps runs of kavrin in strace and sets up the mounts, the racing process and the kernel setting
 * that tests run it against. A fault at one chosen call takes two runs: Trace records the calls of
 * the first, CallNumber finds the place of the wanted one, and the injection text built from it
 * goes through Injecting into the next run's options.through. Both runs must make the same calls
 * up to that place, or the number hits another call. Swapper and ProtectedSymlinks work by
 * lifetime, the destructor ending what the constructor began.
 */
#include "e2e/host_faults.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kavrin::e2e {

RunOptions Unprivileged() {
  RunOptions options;
  options.dropPrivileges = ::geteuid() == 0;
  return options;
}

bool CanRunUnprivileged() {
  RunOptions options = Unprivileged();
  options.cwd = "/";
  return RunKavrin({}, options).status == 0;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The leak checker of a sanitizer build cannot run under ptrace.
const char kNoLeakCheck[] = "ASAN_OPTIONS=detect_leaks=0";

namespace {

// Quiet, its trace written to `log`.
std::vector<std::string> Strace(const std::string& log, const std::vector<std::string>& injections) {
  // The trace goes to a file so that it does not mix with the error output of the run; -E sets the
  // variable for the traced program alone.
  std::vector<std::string> command{"strace", "-qq", "-o", log, "-E", kNoLeakCheck};
  for (const std::string& injection : injections) {
    command.push_back("-e");
    command.push_back("inject=" + injection);
  }
  return command;
}

}  // namespace

// The trace thrown away: only the faults matter.
std::vector<std::string> Injecting(const std::vector<std::string>& injections) { return Strace("/dev/null", injections); }

std::vector<std::string> Trace(const std::vector<std::string>& args, RunOptions options, const std::string& syscalls,
                               const std::vector<std::string>& injections) {
  char log[] = "/tmp/kavrin-trace-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd < 0) return {};
  ::close(fd);
  ::chmod(log, 0666);  // for a run without privileges
  // Replaces whatever the caller had put into options.through; the copy taken by value keeps that
  // from reaching the caller.
  options.through = Strace(log, injections);
  options.through.push_back("-e");
  options.through.push_back("trace=" + syscalls);
  RunKavrin(args, options);
  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ::unlink(log);
  return lines;
}

// Counts every call of the kind, matching or not, because strace's when= counts that way too: with
// two library openats before the one that has the marker, the answer is 3.
int CallNumber(const std::vector<std::string>& trace, const std::string& syscall, const std::string& marker,
               const std::string& after) {
  int number = 0;
  bool afterSeen = after.empty();
  for (const std::string& line : trace) {
    afterSeen = afterSeen || line.find(after) != std::string::npos;
    // The parenthesis keeps "openat" from also counting lines of "openat2(".
    if (!line.starts_with(syscall + "(")) continue;
    ++number;
    if (afterSeen && line.find(marker) != std::string::npos) return number;
  }
  return 0;
}

std::string RefusingUnnamedFile(const std::vector<std::string>& args, const RunOptions& options) {
  const int unnamed = CallNumber(Trace(args, options, "openat"), "openat", "O_TMPFILE");
  return unnamed > 0 ? "openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed) : "";
}

std::string OpenedAs(const std::vector<std::string>& trace, const std::string& marker) {
  for (const std::string& line : trace) {
    // The last " = " is taken since a file name may contain one too. A line ending in " = 5" gives
    // "5", as substr stops at the end when no space follows; a failed call, " = -1 ENOENT (...)",
    // gives "-1".
    const std::size_t result = line.rfind(" = ");
    if (line.starts_with("openat(") && line.find(marker) != std::string::npos && result != std::string::npos) {
      return line.substr(result + 3, line.find(' ', result + 3) - result - 3);
    }
  }
  return "";
}

bool OwnMountNamespace(std::string& why) {
  // The new namespace starts with the propagation of the old mounts; without making them all
  // private, a mount made here could still spread to the host.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace of its own (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool Shell(const std::string& command, std::string& why) {
  FILE* shell = ::popen((command + " 2>&1").c_str(), "r");
  if (shell == nullptr) {
    why = "no shell";
    return false;
  }
  std::string output;
  char buffer[512];
  // Reads to the end before pclose, so a command with much output cannot block on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) output.append(buffer, n);
  const int status = ::pclose(shell);
  if (status == 0) return true;
  why = command + ": " + output;
  return false;
}

}  // namespace kavrin::e2e

namespace kavrin::e2e {

Swapper::Swapper(const std::string& folder, const std::string& first, const std::string& second,
                 const std::string& linkTarget, uid_t uid) {
  const std::string spare = second + ".spare";
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Holds on to the original file itself, whichever name it has later or loses.
  const int file = ::openat(dir, second.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  // All strings are built before the fork: another thread may hold the allocator's lock at that
  // moment, and the child would then wait for it forever.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  pid_ = ::fork();
  if (pid_ != 0) {
    ::close(file);
    ::close(dir);
    return;
  }
  struct stat original {};
  if (dir < 0 || file < 0 || ::fstat(file, &original) != 0) ::_exit(1);
  // The user id goes last, since after it the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
  const char* names[] = {first.c_str(), second.c_str()};
  for (unsigned turn = 0;; ++turn) {
    ::syscall(SYS_renameat2, dir, names[0], dir, names[1], RENAME_EXCHANGE);
    // Looks only at every 64th turn, so that nearly all the time goes into swapping.
    if (turn % 64 != 0) continue;
    // Puts back what a run replaced: the file under one name, the link
    // under the other.
    struct stat st[2] {};
    for (int i = 0; i < 2; ++i) ::fstatat(dir, names[i], &st[i], AT_SYMLINK_NOFOLLOW);
    // A name that is missing leaves its entry zeroed, so it counts as neither file nor link.
    const auto isFile = [&](int i) { return st[i].st_ino == original.st_ino; };
    const auto isLink = [&](int i) { return S_ISLNK(st[i].st_mode); };
    if (!isFile(0) && !isFile(1) && ::linkat(AT_FDCWD, self.c_str(), dir, spare.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // Spares the link if there is one. With both names replaced by results, the file goes to
      // name 0, and the fresh fstatat lets the next step see it there and put the link at name 1.
      const int onto = isLink(0) ? 1 : 0;
      ::renameat(dir, spare.c_str(), dir, names[onto]);
      ::fstatat(dir, names[onto], &st[onto], AT_SYMLINK_NOFOLLOW);
    }
    if (!isLink(0) && !isLink(1) && ::symlinkat(linkTarget.c_str(), dir, spare.c_str()) == 0) {
      ::renameat(dir, spare.c_str(), dir, names[isFile(0) ? 1 : 0]);
    }
  }
}

Swapper::~Swapper() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

namespace {

const char kProtectedSymlinks[] = "/proc/sys/fs/protected_symlinks";
const char kHolders[] = "/tmp/kavrin-protected-symlinks";

// The count of holders and the setting before the first, under the lock.
struct Holders {
  int count = 0;
  // The setting as the character read from /proc, written back unchanged.
  char before = '0';
};

}  // namespace

ProtectedSymlinks::ProtectedSymlinks() {
  if (::geteuid() != 0) return;
  const int lock = ::open(kHolders, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return;
  Holders holders;
  // A file just created is empty and reads short, which counts as no holders.
  if (::pread(lock, &holders, sizeof holders, 0) != sizeof holders) holders = {};
  if (holders.count == 0) {
    const int setting = ::open(kProtectedSymlinks, O_RDWR | O_CLOEXEC);
    if (setting >= 0 && ::read(setting, &holders.before, 1) == 1 && ::pwrite(setting, "1", 1, 0) == 1) held_ = true;
    if (setting >= 0) ::close(setting);
  } else {
    held_ = true;
  }
  if (held_) {
    ++holders.count;
    // Held only once the count is stored; otherwise the destructor would take off a holder that
    // was never added.
    held_ = ::pwrite(lock, &holders, sizeof holders, 0) == sizeof holders;
  }
  ::close(lock);
}

ProtectedSymlinks::~ProtectedSymlinks() {
  if (!held_) return;
  const int lock = ::open(kHolders, O_RDWR | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return;
  Holders holders;
  // With two holders the first to leave stores 1 and keeps the setting; the second reaches 0 and
  // restores it.
  if (::pread(lock, &holders, sizeof holders, 0) == sizeof holders && --holders.count == 0) {
    const int setting = ::open(kProtectedSymlinks, O_WRONLY | O_CLOEXEC);
    if (setting >= 0) {
      if (::write(setting, &holders.before, 1) != 1) holders.count = 0;
      ::close(setting);
    }
  }
  if (::pwrite(lock, &holders, sizeof holders, 0) != sizeof holders) holders.count = 0;
  ::close(lock);
}

}  // namespace kavrin::e2e
