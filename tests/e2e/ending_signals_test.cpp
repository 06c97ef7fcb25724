// Signals that end a run, through the real program: TERM, HUP, QUIT and PIPE
// at random moments and at chosen system calls leave no temporary file and
// the output name untouched, and the run ends by the signal; a SIGPIPE from
// our own write to a pipe without a reader is a write error with its own
// status instead. And, a status that was wrong beside those, an error
// closing the point file is a read error.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {


struct NamedSignal {
  const char* name;
  int number;
};
const NamedSignal kEndingSignals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE}};

// 1300 points on one line: nothing is kept, so every step tests every probe
// again, and the run lasts long enough to be hit anywhere.
std::string StraightLine() {
  std::string bytes;
  for (int i = 1; i <= 1300; ++i) bytes += std::to_string(i * 3) + ".125 " + std::to_string(i * 2) + ".5 0\r\n";
  return bytes + "Ende\r\n";
}

class EndingSignalsTest : public E2ETest {
 protected:
  bool NoTemporaryFile() const {
    for (const std::string& name : Names()) {
      if (name.starts_with(".kavrin-")) return false;
    }
    return true;
  }
  // For runs of points.txt into out.txt without a terminal, so with no
  // screen writes.
  RunOptions Quiet() const {
    RunOptions options;
    options.terminal = false;
    options.cwd = dir_.string();
    return options;
  }
  // Puts the two points into points.txt and "before" into out.txt, and gives
  // the injection that makes a quiet run of them use a named temporary file,
  // as where the folder takes no unnamed one; empty when the run makes no
  // unnamed file.
  std::string RefusingUnnamedFiles() const {
    Put("points.txt", kTwoPoints);
    Put("out.txt", "before");
    const std::string refused = RefusingUnnamedFile({"points.txt", "out.txt", "1"}, Quiet());
    Put("out.txt", "before");  // replaced by the traced run
    return refused;
  }
  // Which write, counted from 1, puts the result into the named temporary
  // file of a quiet run that meets `refused`: a sanitizer build makes
  // writes of its own.
  int ResultWrite(const std::string& refused) const {
    const std::vector<std::string> trace = Trace({"points.txt", "out.txt", "1"}, Quiet(), "openat,write", {refused});
    Put("out.txt", "before");  // replaced by the traced run
    return CallNumber(trace, "write", "write(" + OpenedAs(trace, ".kavrin-") + ",", ".kavrin-");
  }
};

TEST_F(EndingSignalsTest, SignalsAtRandomMomentsLeaveNoTemporaryFileAndTheNameWhole) {
  Put("points.txt", StraightLine());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"points.txt", "result.txt", "1"}).status, 0);
  // The whole run in the optimised build; a sanitizer build, some ten times
  // slower, is hit within its first 150 ms only.
  const auto runTime = std::min<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - start,
                                                                      std::chrono::milliseconds(150));
  const std::string result = Get("result.txt");

  std::mt19937 random(20261222);
  int ended = 0;
  for (int i = 0; i < 48; ++i) {
    const NamedSignal& sig = kEndingSignals[i % std::size(kEndingSignals)];
    const std::string label = std::string("SIG") + sig.name + ", run " + std::to_string(i);
    Put("out.txt", "before");
    const pid_t pid = StartKavrin({"points.txt", "out.txt", "1"}, dir_.string());
    std::this_thread::sleep_for(runTime * static_cast<int>(random() % 100) / 100);
    ::kill(pid, sig.number);
    const int status = WaitStatus(pid);
    if (status == 128 + sig.number) {
      ++ended;
    } else {
      EXPECT_EQ(status, 0) << label;  // done before the signal came
    }
    EXPECT_TRUE(NoTemporaryFile()) << label;
    const std::string out = Get("out.txt");
    EXPECT_TRUE(out == "before" || out == result) << label << ": " << out.size() << " bytes";
  }
  EXPECT_GT(ended, 0) << "no run was hit";
}

// Where the folder takes no unnamed file, the temporary file has a name for
// the whole run, and the signal handler removes it.
TEST_F(EndingSignalsTest, ASignalRemovesANamedTemporaryFile) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  const std::string refused = RefusingUnnamedFiles();
  ASSERT_NE(refused, "") << "no unnamed temporary file is made";

  RunOptions named = Quiet();
  named.through = Injecting({refused});
  const ProgramRun run = Run({"points.txt", "out.txt", "1"}, named);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"}));

  const int write = ResultWrite(refused);
  ASSERT_GT(write, 0);
  const std::pair<const char*, int> calls[] = {{"write", write}, {"fsync", 1}};
  for (const auto& [call, number] : calls) {
    for (const NamedSignal& sig : kEndingSignals) {
      const std::string label = std::string("SIG") + sig.name + " at " + call;
      Put("out.txt", "before");
      named.through = Injecting({refused, std::string(call) + ":signal=" + sig.name + ":when=" + std::to_string(number)});
      const ProgramRun hit = Run({"points.txt", "out.txt", "1"}, named);
      EXPECT_EQ(hit.status, 128 + sig.number) << label;
      EXPECT_EQ(hit.out, "") << label;
      EXPECT_EQ(Get("out.txt"), "before") << label;
      EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"})) << label;
    }
  }
}

// SIGKILL cannot be caught. Linux has no call that puts an unnamed file in
// place over an existing name, so between giving the file its name and the
// rename, SIGKILL leaves that name, holding the whole result (the manual
// says so); at any other moment nothing is left but the output, also where
// the rename was refused and the file is being rewritten in place.
TEST_F(EndingSignalsTest, SigkillLeavesATemporaryNameOnlyBetweenNamingAndRenaming) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  const struct {
    const char* name;
    std::vector<std::string> injections;
    bool leavesName;
  } cases[] = {
      {"between naming and renaming", {"renameat:signal=KILL"}, true},
      {"during the rewrite after a refused rename", {"renameat:error=EXDEV", "ftruncate:signal=KILL"}, false},
  };
  for (const auto& c : cases) {
    for (const std::string& name : Names()) {
      if (name.starts_with(".kavrin-")) std::filesystem::remove(dir_ / name);
    }
    Put("out.txt", "before");
    RunOptions options = Quiet();
    options.through = Injecting(c.injections);
    EXPECT_EQ(Run({"points.txt", "out.txt", "1"}, options).status, 128 + SIGKILL) << c.name;
    NameList left = Names();
    std::erase(left, "out.txt");
    std::erase(left, "points.txt");
    if (!c.leavesName) {
      EXPECT_EQ(left, NameList{}) << c.name;
      continue;
    }
    ASSERT_EQ(left.size(), 1u) << c.name;
    EXPECT_TRUE(left[0].starts_with(".kavrin-")) << c.name;
    EXPECT_EQ(Get(left[0]), kTwoPointsOut) << c.name;
    EXPECT_EQ(Get("out.txt"), "before") << c.name;
  }
}

// A run that fails removes its named temporary file once. A signal that
// came while it did so and removed the name again could remove the new
// temporary file of another run that has drawn the same name by then.
TEST_F(EndingSignalsTest, ASignalWhileTheTemporaryFileIsRemovedRemovesNothingMore) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  const std::string refused = RefusingUnnamedFiles();
  ASSERT_NE(refused, "") << "no unnamed temporary file is made";

  const std::string full = "write:error=ENOSPC:when=" + std::to_string(ResultWrite(refused));
  const std::vector<std::string> trace = Trace({"points.txt", "out.txt", "1"}, Quiet(), "openat,write,unlinkat",
                                               {refused, full, "unlinkat:signal=TERM:when=1"});
  const auto removals = std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
    return line.starts_with("unlinkat(") && line.find("\".kavrin-") != std::string::npos;
  });
  EXPECT_EQ(removals, 1) << testing::PrintToString(trace);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "+++ killed by SIGTERM +++");  // and the signal still ends the run
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"}));
}

// Starts kavrin with its standard output on a pipe whose reader is gone.
int StatusWithStdoutReaderGone(const std::vector<std::string>& args, const std::string& cwd) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  ::close(pipeEnds[0]);
  const std::vector<char*> argv = KavrinArgv(args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  return WaitStatus(pid);
}

TEST_F(EndingSignalsTest, AWriteToAPipeWithoutAReaderIsAnErrorNotASignal) {
  // As `( sleep 1; kavrin nofile out 1 ) | true`: the error line cannot be
  // read, but the status is still its number.
  EXPECT_EQ(StatusWithStdoutReaderGone({"nofile", "out.txt", "1"}, dir_.string()), 2);
  EXPECT_FALSE(Exists("out.txt"));

  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  // An output pipe whose reader goes away after opening it: every write is
  // held back until then.
  Put("points.txt", kTwoPoints);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  std::thread reader([&] {
    const int fd = ::open(Path("fifo").c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
  });
  RunOptions options;
  options.terminal = false;
  options.through = Injecting({"write:delay_enter=300000"});
  const ProgramRun run = Run({"points.txt", "fifo", "1"}, options);
  reader.join();
  EXPECT_EQ(run.status, 160);
  EXPECT_EQ(run.out, RuntimeErrorLine(160, "0002:0050"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "points.txt"}));
}

TEST_F(EndingSignalsTest, AnErrorClosingThePointFileIsAReadError) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  RunOptions options;
  options.cwd = dir_.string();
  const std::vector<std::string> trace = Trace({"points.txt", "out.txt", "1"}, options, "openat,close");
  const int close = CallNumber(trace, "close", "close(" + OpenedAs(trace, "points.txt") + ")", "points.txt");
  ASSERT_GT(close, 0);
  std::filesystem::remove(Path("out.txt"));  // made by the traced run
  options.through = Injecting({"close:error=EIO:when=" + std::to_string(close)});
  const ProgramRun run = Run({"points.txt", "out.txt", "1"}, options);
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.out, RuntimeErrorLine(100, "0002:0030"));
  EXPECT_EQ(run.screen, kBanner);
  EXPECT_FALSE(Exists("out.txt"));
}

}  // namespace
}  // namespace kavrin::e2e
