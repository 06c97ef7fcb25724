// kavrin.exe as a Windows user meets it, started from this side as
// `wine64 kavrin.exe ...` by the end-to-end harness of tests/e2e: the run
// sequence, the error lines and statuses, the names Windows takes, the
// output kept as it was under a break and when the process is killed. The
// screen is compared on its own (screen_test.py): wine draws the console
// with escapes of its own, so here the runs have no console and the screen
// text is dropped, as it is on Windows without one.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"  // the two points and their result

namespace kavrin::e2e {
namespace {

namespace fs = std::filesystem;

class WineRunTest : public E2ETest {
 protected:
  ProgramRun RunDetached(const std::vector<std::string>& args) const {
    RunOptions options;
    options.terminal = false;
    return Run(args, options);
  }
};

struct SequenceCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  NameList names;  // what the folder holds afterwards, with points.txt there before
};

// Without a console the two messages go to standard error, as on Linux
// without a terminal; a run that is no message puts nothing there.
TEST_F(WineRunTest, WithoutAConsoleTheMessagesGoToStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no arguments", {}, kSyntax},
      {"a width that is no number", {"points.txt", "out.txt", "1,5"}, kNoWidth},
      {"a run", {"points.txt", "out.txt", "1"}, ""},
  };
  for (const Case& c : cases) {
    Put("points.txt", kTwoPoints);
    const ProgramRun run = RunDetached(c.args);
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

TEST_F(WineRunTest, TheRunSequenceEndsAsOnLinux) {
  const SequenceCase cases[] = {
      {"no arguments", {}, 0, "", {"points.txt"}},
      {"no output name", {"points.txt"}, 0, "", {"points.txt"}},
      {"an empty point file name", {"", "out.txt", "1"}, 0, "", {"points.txt"}},
      {"no width", {"points.txt", "out.txt"}, 0, "", {"points.txt"}},
      {"a width that is no number", {"points.txt", "out.txt", "1,5"}, 0, "", {"points.txt"}},
      {"a width zero once stored", {"points.txt", "out.txt", "1e-40"}, 0, "", {"points.txt"}},
      {"a width beyond the stored range", {"points.txt", "out.txt", "2e38"}, 205,
       RuntimeErrorLine(205, "0002:0010"), {"points.txt"}},
      {"a missing point file", {"missing.txt", "out.txt", "1"}, 2, RuntimeErrorLine(2, kOpenInput), {"points.txt"}},
      {"a missing folder of the point file", {"no-folder\\points.txt", "out.txt", "1"}, 3,
       RuntimeErrorLine(3, kOpenInput), {"points.txt"}},
      {"a point file that is a folder", {".", "out.txt", "1"}, 5, RuntimeErrorLine(5, kOpenInput), {"points.txt"}},
      {"a missing folder of the output", {"points.txt", "no-folder/out.txt", "1"}, 3,
       RuntimeErrorLine(3, kCreateOutput), {"points.txt"}},
      {"an output that is a folder", {"points.txt", ".", "1"}, 5, RuntimeErrorLine(5, kCreateOutput), {"points.txt"}},
      {"an output name ending in a separator", {"points.txt", "new\\", "1"}, 5, RuntimeErrorLine(5, kCreateOutput),
       {"points.txt"}},
      {"the null device", {"points.txt", "NUL", "1"}, 0, "", {"points.txt"}},
      {"the null device in any folder", {"points.txt", "C:\\nul", "1"}, 0, "", {"points.txt"}},
      {"extra arguments", {"points.txt", "out.txt", "1", "extra"}, 0, "", {"out.txt", "points.txt"}},
      {"the point file as the output", {"points.txt", "points.txt", "1"}, 0, "", {"points.txt"}},
  };
  for (const SequenceCase& c : cases) {
    for (const std::string& name : Names()) fs::remove(dir_ / name);
    Put("points.txt", kTwoPoints);
    const ProgramRun run = RunDetached(c.args);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(Names(), c.names) << c.name;
    if (c.status == 0 && c.names.size() == 2) {
      EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << c.name;
    }
  }
  EXPECT_EQ(Get("points.txt"), kTwoPointsOut) << "the point file as the output";
}

TEST_F(WineRunTest, ErrorsInThePointFileComeBeforeTheOutput) {
  const struct {
    const char* name;
    std::string points;
    int number;
    std::string where;
  } cases[] = {
      {"a 1301st point", Records(1301), 201, kPointStoreFull},
      {"a coordinate beyond the stored range", "0 0 0\r\n2e38 0 0\r\n", 205, "0003:0020"},
  };
  for (const auto& c : cases) {
    Put("points.txt", c.points);
    Put("out.txt", "before");
    const ProgramRun run = RunDetached({"points.txt", "out.txt", "1"});
    EXPECT_EQ(run.status, c.number) << c.name;
    EXPECT_EQ(run.out, RuntimeErrorLine(c.number, c.where)) << c.name;
    EXPECT_EQ(Get("out.txt"), "before") << c.name;
    EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"})) << c.name;
  }
}

TEST_F(WineRunTest, EachExampleReducesToItsShippedOutput) {
  const fs::path examples = KAVRIN_EXAMPLES;
  const struct {
    const char* points;
    const char* width;
    const char* reduced;
  } cases[] = {{"contour.txt", "1", "contour.w1.out"},
               {"track.txt", "5", "track.w5.out"},
               {"fjords.txt", "10", "fjords.w10.out"},
               {"coastline.txt", "0.5", "coastline.w0.5.out"}};
  for (const auto& c : cases) {
    CopyIn(examples / c.points);
    const ProgramRun run = RunDetached({c.points, "out.txt", c.width});
    EXPECT_EQ(run.status, 0) << c.points;
    EXPECT_EQ(Get("out.txt"), ReadBytes(examples / c.reduced)) << c.points;
  }
}

// Blanks, letters beyond ASCII (as the command line carries them, in UTF-8
// on this side), `\` and `/` alike, a path beyond 260 characters.
TEST_F(WineRunTest, AnyNameWindowsTakesWorks) {
  const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
  fs::create_directories(dir_ / deep);
  const struct {
    const char* name;
    std::string points;
    std::string output;
    std::string written;  // where this side finds the output
  } cases[] = {
      {"blanks", "my points.txt", "my output.txt", "my output.txt"},
      {"letters beyond ASCII", "Stra\xc3\x9f" "e.txt", "\xc3\x9c" "bersicht \xe2\x82\xac.txt",
       "\xc3\x9c" "bersicht \xe2\x82\xac.txt"},
      {"backslashes", "my points.txt", deep + "\\out.txt", deep + "/out.txt"},
      {"a path beyond 260 characters", deep + "/points.txt", dir_.string() + "/" + deep + "/long.txt",
       deep + "/long.txt"},
  };
  for (const auto& c : cases) {
    Put(c.points, kTwoPoints);
    const ProgramRun run = RunDetached({c.points, c.output, "1"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(Get(c.written), kTwoPointsOut) << c.name;
  }
  EXPECT_GT((dir_ / deep / "long.txt").string().size(), 260u);
}

// The read-only attribute is what wine makes of a file without write
// permission; even a privileged run keeps away from it.
TEST_F(WineRunTest, AReadOnlyOutputIsError5AndUntouched) {
  Put("points.txt", kTwoPoints);
  Put("out.txt", "before");
  fs::permissions(dir_ / "out.txt", fs::perms(0444));
  const ProgramRun run = RunDetached({"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, RuntimeErrorLine(5, kCreateOutput));
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

// Another program holds the output open and shares it with nobody.
TEST_F(WineRunTest, AnOutputHeldOpenWithoutSharingIsError5AndUntouched) {
  Put("points.txt", kTwoPoints);
  Put("out.txt", "before");
  const pid_t holder = ::fork();
  if (holder == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    const char* const argv[] = {KAVRIN_EMULATOR, KAVRIN_HOLD_OPEN, "out.txt", "held", nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  for (int i = 0; i < 3000 && !Exists("held"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Exists("held")) << "the file was never held";
  const ProgramRun run = RunDetached({"points.txt", "out.txt", "1"});
  fs::remove(dir_ / "held");
  EXPECT_EQ(WaitStatus(holder), 0);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, RuntimeErrorLine(5, kCreateOutput));
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

TEST_F(WineRunTest, AHardLinkedOutputIsRewrittenInPlace) {
  Put("points.txt", kTwoPoints);
  Put("out.txt", "a longer content than the result, so that it must be cut");
  fs::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
  const ino_t before = Inode(Path("out.txt"));
  const ProgramRun run = RunDetached({"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(Get("other.txt"), kTwoPointsOut);
  EXPECT_EQ(Inode(Path("out.txt")), before);
  EXPECT_EQ(Names(), (NameList{"other.txt", "out.txt", "points.txt"}));
}

TEST_F(WineRunTest, AReplacedOutputIsANewFile) {
  Put("points.txt", kTwoPoints);
  Put("out.txt", "before");
  const ino_t before = Inode(Path("out.txt"));
  EXPECT_EQ(RunDetached({"points.txt", "out.txt", "1"}).status, 0);
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_NE(Inode(Path("out.txt")), before);
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

// 1300 points on one line: some 840,000 distance tests, long enough to
// break into.
std::string LongLine() {
  std::string line;
  for (int i = 1; i <= 1300; ++i) line += std::to_string(i) + " " + std::to_string(2 * i) + " 0\n";
  return line + "Ende\n";
}

TEST_F(WineRunTest, ABreakEndsTheRunWith255AndLeavesTheOutputAlone) {
  Put("line.txt", LongLine());
  Put("out.txt", "before");
  RunOptions options;
  // The console shows the marks once the pass is under way, and the break
  // handler is there long before.
  options.interruptWhen = [](const std::string& screen) { return screen.find("......") != std::string::npos; };
  const ProgramRun run = Run({"line.txt", "out.txt", "1"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  // The screen's end, as wine draws it, shows what became of the ^C.
  const std::string end = run.screen.substr(run.screen.size() > 300 ? run.screen.size() - 300 : 0);
  EXPECT_NE(run.screen.find("^C"), std::string::npos) << ::testing::PrintToString(end);
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (NameList{"line.txt", "out.txt"}));
}

// Ended from outside while the result is being made, as by the task
// manager's End task (SIGKILL: wine ends the process so on every signal
// that ends one): the temporary file, open for deletion, goes with the
// process. The run is
// held in the middle of its pass: once its marks show, the console is no
// longer read, so that its next screen write waits.
pid_t StartHeldInThePass(const std::vector<std::string>& args, const std::string& cwd, int& terminal) {
  const std::vector<char*> argv = KavrinArgv(args);
  winsize size{25, 80, 0, 0};
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shown.find("......") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  return pid;
}

TEST_F(WineRunTest, ARunEndedFromOutsideLeavesNothingBehind) {
  Put("line.txt", LongLine());
  for (const int sig : {SIGKILL, SIGTERM, SIGHUP}) {
    for (const char* output : {"out.txt", "new.txt"}) {
      const std::string label = std::string(output) + ", signal " + std::to_string(sig);
      Put("out.txt", "before");
      int terminal = -1;
      const pid_t pid = StartHeldInThePass({"line.txt", output, "1"}, dir_.string(), terminal);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // for the screen to fill up
      int raw = 0;
      ASSERT_EQ(::waitpid(pid, &raw, WNOHANG), 0) << label << ": the run ended before it could be ended";
      bool temporarySeen = false;
      for (const std::string& name : Names()) temporarySeen = temporarySeen || name.starts_with(".kavrin-");
      EXPECT_TRUE(temporarySeen) << label << ": no temporary file while the run went on";
      ::kill(pid, sig);
      EXPECT_EQ(WaitStatus(pid), 128 + sig) << label;
      ::close(terminal);
      // The server of wine closes the dead process's handles a moment later.
      for (int i = 0; i < 500 && Names().size() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(Names(), (NameList{"line.txt", "out.txt"})) << label;
      EXPECT_EQ(Get("out.txt"), "before") << label;
    }
  }
}

}  // namespace
}  // namespace kavrin::e2e
