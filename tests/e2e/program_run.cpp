#include "e2e/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kavrin::e2e {

namespace {

namespace fs = std::filesystem;

// The build tree may lie under a folder that another user cannot enter (a
// clone in root's home), so the runs start a copy of the program in a folder
// of its own that every user can enter, also after dropping privileges.
class ReachableCopy {
 public:
  ReachableCopy() {
    char name[] = "/tmp/kavrin-exe-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      throw std::runtime_error(std::string("no folder for the program in /tmp: ") + std::strerror(errno));
    }
    dir_ = name;
    fs::permissions(dir_, fs::perms(0755));
    path_ = (dir_ / "kavrin").string();
    fs::copy_file(KAVRIN_EXE, path_);
    fs::permissions(path_, fs::perms(0755));
  }
  ~ReachableCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const char* Path() const { return path_.c_str(); }

 private:
  fs::path dir_;
  std::string path_;
};

// Made by the first run, so that a process that runs none (one that only
// lists its tests) makes no copy, and a failure to make it fails that test
// with its reason. Every caller asks before it forks, so that the copy
// belongs to the test process, which removes it when it ends; the forked
// children only exec or _exit, so they never remove it.
const char* ProgramPath() {
  static const ReachableCopy copy;
  return copy.Path();
}

// The argument vector is made before the fork: the test process has
// threads, and a child of such a process may take no lock another thread
// might have held at the fork, the allocator's included, before it execs.
// A program built for another machine runs under its emulator, which then
// stands where the program would: after the command it runs through.
std::vector<char*> Argv(const char* exe, const std::vector<std::string>& args,
                        const std::vector<std::string>& through = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : through) argv.push_back(const_cast<char*>(arg.c_str()));
#ifdef KAVRIN_EMULATOR
  argv.push_back(const_cast<char*>(KAVRIN_EMULATOR));
#endif
  argv.push_back(const_cast<char*>(exe));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void ExecKavrin(const std::vector<char*>& argv) {
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

void PrepareChild(const RunOptions& options, int outWrite, int errWrite) {
  ::dup2(outWrite, STDOUT_FILENO);
  ::close(outWrite);
  // With a terminal, standard error stays on it, as a shell leaves it (and
  // wine draws its console there): what the program writes to it is then
  // part of the screen.
  if (!options.terminal) ::dup2(errWrite, STDERR_FILENO);
  ::close(errWrite);
  if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  // Signals as a user's shell leaves them, whatever the test process has.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTTOU, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.fileSizeLimit != RLIM_INFINITY) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.dataLimit != RLIM_INFINITY) {
    const rlimit limit{options.dataLimit, options.dataLimit};
    ::setrlimit(RLIMIT_DATA, &limit);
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

void WriteInt(int fd, int value) {
  if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(124);
}

bool ReadInt(int fd, int& value) {
  for (;;) {
    const ssize_t n = ::read(fd, &value, sizeof value);
    if (n >= 0 || errno != EINTR) return n == sizeof value;
  }
}

// The stand-in shell of a background run. It keeps the terminal's
// foreground for itself, puts the program into a process group of its own
// (whose parent is then in the same session, so the terminal may stop it, as
// it would stop a job of a real shell), and reports the program's pid and
// then its raw wait status on `report`.
[[noreturn]] void RunAsBackgroundJob(const std::vector<char*>& argv, const RunOptions& options,
                                     int outWrite, int errWrite, int report) {
  ::signal(SIGINT, SIG_IGN);  // Ctrl-C is for the job
  const pid_t job = ::fork();
  if (job < 0) ::_exit(123);
  if (job == 0) {
    ::setpgid(0, 0);
    PrepareChild(options, outWrite, errWrite);
    ExecKavrin(argv);
  }
  ::setpgid(job, job);  // in both, as shells do: whichever runs first
  ::close(outWrite);
  ::close(errWrite);
  WriteInt(report, job);
  int raw = 0;
  ::waitpid(job, &raw, WUNTRACED);
  if (WIFSTOPPED(raw)) {
    ::kill(job, SIGKILL);
    ::waitpid(job, nullptr, 0);
  }
  WriteInt(report, raw);
  ::_exit(0);
}

// From /proc: whether the program has its SIGINT handler yet, so a break is
// never sent to a program that cannot take it.
//
// Under an emulator the process is the emulator, which catches every
// signal from its start to hand it on to the program, so its SigCgt says
// nothing of the program's own handler. The program takes SIGINT first of
// all, and only then opens its screen, /dev/tty, and writes to it: either
// shows that it has.
bool CatchesSigint(pid_t pid, bool terminal, const std::string& screen) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (kEmulated) {
    if (!screen.empty()) return true;
    if (!terminal) return false;
    std::error_code error;
    for (fs::directory_iterator fd(proc + "/fd", error), end; !error && fd != end; fd.increment(error)) {
      std::error_code unread;
      if (fs::read_symlink(fd->path(), unread) == "/dev/tty") return true;
    }
    return false;
  }
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
  }
  return false;
}

// Waits (at most 10 s) until the program sleeps: blocked in a screen write.
void WaitUntilAsleep(pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');  // the name may hold blanks
    if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void WriteByte(int fd, char byte) {
  if (::write(fd, &byte, 1) != 1) throw std::runtime_error("write to terminal");
}

constexpr char kCtrlC = 0x03;  // the default interrupt character
constexpr char kCtrlS = 0x13;  // XOFF: stops output
constexpr char kCtrlQ = 0x11;  // XON: starts it again

}  // namespace

ProgramRun RunKavrin(const std::vector<std::string>& args, const RunOptions& options) {
  // A background job runs the program itself, never through a command.
  static const std::vector<std::string> direct;
  const std::vector<char*> argv = Argv(ProgramPath(), args, options.background ? direct : options.through);
  // Standard output on a pipe of its own, apart from the screen; standard
  // error too where there is no terminal.
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int report[2] = {-1, -1};
  if (options.background && ::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  int master = -1;
  pid_t pid;
  if (options.terminal) {
    termios raw{};
    ::cfmakeraw(&raw);  // the screen bytes arrive exactly as written
    raw.c_lflag |= ISIG | options.localModes;  // but Ctrl-C still works as on any terminal
    raw.c_iflag |= options.inputModes;
    raw.c_cc[VINTR] = kCtrlC;
    raw.c_cc[VSTOP] = kCtrlS;
    raw.c_cc[VSTART] = kCtrlQ;
    winsize size{25, 80, 0, 0};
    pid = ::forkpty(&master, nullptr, &raw, &size);
  } else {
    pid = ::fork();
    if (pid == 0) {
      ::setsid();  // a new session has no controlling terminal
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
    }
  }
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (options.background) RunAsBackgroundJob(argv, options, outPipe[1], errPipe[1], report[1]);
    PrepareChild(options, outPipe[1], errPipe[1]);
    ExecKavrin(argv);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  pid_t program = pid;
  if (options.background) {
    ::close(report[1]);
    if (!ReadInt(report[0], program)) throw std::runtime_error("no job started");
  }

  ProgramRun run;
  bool outOpen = true;
  bool errOpen = true;
  bool screenOpen = master >= 0;
  bool interrupted = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (outOpen || errOpen || screenOpen) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(program, SIGKILL);
      break;
    }
    // A screen nobody reads is read again once the program has ended.
    const bool readScreen = screenOpen && !(interrupted && options.screenThen == ScreenThen::NotRead && outOpen);
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!readScreen) fds[1].fd = -1;
    if (!errOpen) fds[2].fd = -1;
    if (::poll(fds, 3, 100) < 0 && errno != EINTR) {
      ::kill(program, SIGKILL);
      break;
    }
    if (outOpen && fds[0].revents != 0) outOpen = ReadInto(outPipe[0], run.out);
    if (readScreen && fds[1].revents != 0) screenOpen = ReadInto(master, run.screen);  // EIO once closed
    if (errOpen && fds[2].revents != 0) errOpen = ReadInto(errPipe[0], run.err);
    if (!interrupted && options.interruptWhen && CatchesSigint(program, options.terminal, run.screen) &&
        options.interruptWhen(run.screen)) {
      if (options.screenThen == ScreenThen::Stopped) WriteByte(master, kCtrlS);
      if (options.screenThen != ScreenThen::Read) WaitUntilAsleep(program);
      if (options.breakBy == BreakBy::Typed) {
        WriteByte(master, kCtrlC);
      } else {
        ::kill(program, SIGINT);
      }
      interrupted = true;
      deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);  // before the terminal hangs up, which would end a stand-in shell
  if (master >= 0) ::close(master);
  if (options.background) {
    const bool reported = ReadInt(report[0], raw);
    ::close(report[0]);
    if (!reported) return run;
  }
  run.status = DecodeStatus(raw);
  run.stopped = WIFSTOPPED(raw);
  return run;
}

std::vector<char*> KavrinArgv(const std::vector<std::string>& args) { return Argv(ProgramPath(), args); }

pid_t StartKavrin(const std::vector<std::string>& args, const std::string& cwd) {
  const std::vector<char*> argv = Argv(ProgramPath(), args);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ExecKavrin(argv);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return DecodeStatus(raw);
}

}  // namespace kavrin::e2e
