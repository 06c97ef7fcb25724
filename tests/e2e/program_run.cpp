#include "e2e/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kavrin::e2e {

namespace {

[[noreturn]] void ExecKavrin(const std::vector<std::string>& args, const std::vector<std::string>& through = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : through) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(const_cast<char*>(KAVRIN_EXE));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

void PrepareChild(const RunOptions& options, int outWrite) {
  ::dup2(outWrite, STDOUT_FILENO);
  ::close(outWrite);
  if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  ::signal(SIGINT, SIG_DFL);
  if (options.fileSizeLimit != RLIM_INFINITY) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.dropPrivileges) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0 || ::setuid(options.uid) != 0) ::_exit(125);
  }
}

int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

bool ReadInto(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

}  // namespace

ProgramRun RunKavrin(const std::vector<std::string>& args, const RunOptions& options) {
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  int master = -1;
  pid_t pid;
  if (options.terminal) {
    termios raw{};
    ::cfmakeraw(&raw);  // the screen bytes arrive exactly as written
    raw.c_lflag |= ISIG;  // but Ctrl-C still works as on any terminal
    winsize size{25, 80, 0, 0};
    pid = ::forkpty(&master, nullptr, &raw, &size);
  } else {
    pid = ::fork();
    if (pid == 0) {
      ::setsid();  // a new session has no controlling terminal
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
  }
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    PrepareChild(options, outPipe[1]);
    ExecKavrin(args, options.through);
  }
  ::close(outPipe[1]);

  ProgramRun run;
  bool outOpen = true;
  bool screenOpen = master >= 0;
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (outOpen || screenOpen) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!screenOpen) fds[1].fd = -1;
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    if (outOpen && fds[0].revents != 0) outOpen = ReadInto(outPipe[0], run.out);
    if (screenOpen && fds[1].revents != 0) screenOpen = ReadInto(master, run.screen);  // EIO once closed
    if (!interrupted && options.interruptWhen && options.interruptWhen(run.screen)) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
  }
  ::close(outPipe[0]);
  if (master >= 0) ::close(master);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  run.status = DecodeStatus(raw);
  return run;
}

pid_t StartKavrin(const std::vector<std::string>& args, const std::string& cwd) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ExecKavrin(args);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return DecodeStatus(raw);
}

}  // namespace kavrin::e2e
