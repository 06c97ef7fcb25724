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

std::string RuntimeErrorLine(int number, const std::string& where) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return "Runtime error " + std::string(digits) + " at " + where + ".\r\n";
}

std::vector<std::string> Injecting(const std::vector<std::string>& injections) {
  // Quiet, and its trace thrown away: only the faults matter.
  std::vector<std::string> command{"strace", "-qq", "-o", "/dev/null"};
  for (const std::string& injection : injections) {
    command.push_back("-e");
    command.push_back("inject=" + injection);
  }
  return command;
}

int CallNumber(const std::vector<std::string>& args, RunOptions options, const std::string& syscall,
               const std::string& marker) {
  char log[] = "/tmp/kavrin-trace-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd < 0) return 0;
  ::close(fd);
  ::chmod(log, 0666);  // for a run without privileges
  options.through = {"strace", "-qq", "-o", log, "-e", "trace=" + syscall};
  RunKavrin(args, options);
  std::ifstream trace(log);
  int number = 0;
  int found = 0;
  for (std::string line; found == 0 && std::getline(trace, line);) {
    if (!line.starts_with(syscall + "(")) continue;
    ++number;
    if (line.find(marker) != std::string::npos) found = number;
  }
  ::unlink(log);
  return found;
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
