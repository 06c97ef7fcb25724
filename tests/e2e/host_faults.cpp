#include "e2e/host_faults.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

int CallNumber(const std::vector<std::string>& trace, const std::string& syscall, const std::string& marker,
               const std::string& after) {
  int number = 0;
  bool afterSeen = after.empty();
  for (const std::string& line : trace) {
    afterSeen = afterSeen || line.find(after) != std::string::npos;
    if (!line.starts_with(syscall + "(")) continue;
    ++number;
    if (afterSeen && line.find(marker) != std::string::npos) return number;
  }
  return 0;
}

std::string OpenedAs(const std::vector<std::string>& trace, const std::string& marker) {
  for (const std::string& line : trace) {
    const std::size_t result = line.rfind(" = ");
    if (line.starts_with("openat(") && line.find(marker) != std::string::npos && result != std::string::npos) {
      return line.substr(result + 3, line.find(' ', result + 3) - result - 3);
    }
  }
  return "";
}

bool OwnMountNamespace(std::string& why) {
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
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) output.append(buffer, n);
  const int status = ::pclose(shell);
  if (status == 0) return true;
  why = command + ": " + output;
  return false;
}

}  // namespace kavrin::e2e
