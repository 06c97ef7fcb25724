// Times whole runs of programs, side by side: every round runs each case
// once, so a slow spell of the machine falls on all cases alike and the
// ratios stay fair. A case runs either on a fresh pseudo-terminal that is
// its controlling terminal (as at a person's terminal: the screen text goes
// through the terminal driver and is read off by us, like a terminal
// emulator) or with no controlling terminal at all (as under another
// program). The time of a run is from the fork to the reaped exit, with the
// terminal read to its end.
//
// Input, one case per line, fields separated by tabs:
//   name  pty|none  program  argument...
// Then for each ratio wanted, a line:
//   ratio  name  name
// Output: the median and fastest time of each case, and each ratio of medians.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string name;
  bool terminal = false;
  std::vector<std::string> argv;
  std::vector<double> seconds;
};

struct Ratio {
  std::string over, under;
};

[[noreturn]] void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

[[noreturn]] void ExecCase(const Case& c) {
  std::vector<char*> argv;
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  std::perror(argv[0]);
  ::_exit(127);
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  return status;
}

// Without a terminal: a new session has none, and /dev/null stands in for
// the standard streams.
int RunWithoutTerminal(const Case& c) {
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ExecCase(c);
  }
  return Reap(pid);
}

int RunOnTerminal(const Case& c) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) ExecCase(c);
  // Read until every holder of the terminal's other side has gone (EIO).
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(master);
  return Reap(pid);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  if (rounds < 1) {
    std::cerr << "usage: whole_runs [rounds] < cases\n";
    return 2;
  }
  std::vector<Case> cases;
  std::vector<Ratio> ratios;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty() || f[0].empty() || f[0][0] == '#') continue;
    if (f[0] == "ratio" && f.size() == 3) {
      ratios.push_back({f[1], f[2]});
      continue;
    }
    if (f.size() < 3 || (f[1] != "pty" && f[1] != "none")) {
      std::cerr << "bad case line: " << line << "\n";
      return 2;
    }
    cases.push_back({f[0], f[1] == "pty", {f.begin() + 2, f.end()}, {}});
  }

  // One unmeasured round first: page cache, dynamic loader caches.
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Rotate the order so that no case always follows the same one.
      Case& c = cases[(i + static_cast<std::size_t>(round + 1)) % cases.size()];
      const auto start = std::chrono::steady_clock::now();
      const int status = c.terminal ? RunOnTerminal(c) : RunWithoutTerminal(c);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << c.name << ": did not end with status 0\n";
        return 1;
      }
      if (round >= 0) c.seconds.push_back(took.count());
    }
  }

  std::map<std::string, double> median;
  std::printf("%-44s %10s %10s\n", "run", "median ms", "fastest ms");
  for (const Case& c : cases) {
    median[c.name] = Median(c.seconds);
    std::printf("%-44s %10.3f %10.3f\n", c.name.c_str(), median[c.name] * 1e3,
                *std::min_element(c.seconds.begin(), c.seconds.end()) * 1e3);
  }
  std::printf("\n%d rounds\n", rounds);
  for (const Ratio& r : ratios) {
    if (!median.count(r.over) || !median.count(r.under)) {
      std::cerr << "ratio names an unknown run: " << r.over << " / " << r.under << "\n";
      return 2;
    }
    std::printf("%-44s %6.2f\n", (r.over + " / " + r.under).c_str(), median[r.over] / median[r.under]);
  }
  return 0;
}
