// Ctrl-C as a user meets it: typed or sent, while reading, on a terminal
// that cannot take the screen text, in a background job, while the result
// waits for a pipe or a slow disk.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

// A pass over 1300 points on one line tests some 840,000 distances: a
// screen far longer than a terminal's buffer.
std::string LongLine() {
  std::string line;
  for (int i = 1; i <= 1300; ++i) line += std::to_string(i) + " " + std::to_string(2 * i) + " 0\n";
  return line + "Ende\n";
}

bool MarksUnderway(const std::string& screen) { return screen.size() > kBanner.size() + 1000; }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The screen without the banner and without `reply` at its end; what is left
// must be marks.
std::string MarksOf(const std::string& screen, const std::string& reply) {
  if (!screen.starts_with(kBanner) || !screen.ends_with(reply)) return "not banner ... " + reply;
  return screen.substr(kBanner.size(), screen.size() - kBanner.size() - reply.size());
}

bool AllDots(const std::string& marks) {
  return std::all_of(marks.begin(), marks.end(), [](char c) { return c == '.'; });
}

class BreakTest : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    Put("line.txt", LongLine());
    Put("out.txt", "before");
  }

  // Reduces `points` into out.txt with a break, by default once the marks
  // are underway, and checks what every break leaves: status 255, no error
  // line, the output and the folder as they were.
  ProgramRun RunWithBreak(const std::string& name, RunOptions options, const std::string& points = "line.txt") const {
    if (!options.interruptWhen) options.interruptWhen = MarksUnderway;
    const ProgramRun run = Run({points, "out.txt", "1"}, options);
    EXPECT_FALSE(run.stopped) << name;
    EXPECT_EQ(run.status, 255) << name << " (137: still running 10 s after the break)";
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(Get("out.txt"), "before") << name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"line.txt", "out.txt"})) << name;
    return run;
  }
};

// A terminal that echoes control characters has shown a typed Ctrl-C as ^C
// already; the program adds the line end only. The kernel also drops the
// output not yet shown, so the echo may stand anywhere among the marks.
TEST_F(BreakTest, TheScreenShowsOneCaretC) {
  struct Case {
    const char* name;
    BreakBy breakBy;
    tcflag_t localModes;
    const char* reply;  // the program's last screen text
  };
  const Case cases[] = {
      {"typed on a terminal that echoes ^C", BreakBy::Typed, ECHO | ECHOCTL, "\r\n"},
      {"typed on a terminal that does not echo", BreakBy::Typed, 0, "^C\r\n"},
      {"typed on a terminal that echoes the raw byte", BreakBy::Typed, ECHO, "^C\r\n"},
      {"sent by kill on a terminal that echoes ^C", BreakBy::Kill, ECHO | ECHOCTL, "^C\r\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.breakBy = c.breakBy;
    options.localModes = c.localModes;
    const ProgramRun run = RunWithBreak(c.name, options);
    EXPECT_EQ(Count(run.screen, "^C"), 1u) << c.name;
    std::string marks = MarksOf(run.screen, c.reply);
    if (const std::size_t echo = marks.find("^C"); echo != std::string::npos) marks.erase(echo, 2);
    marks.erase(std::remove(marks.begin(), marks.end(), '\x03'), marks.end());  // the raw echo
    EXPECT_TRUE(AllDots(marks)) << c.name << ": " << marks.substr(0, 80);
  }
}

// /dev/zero is an endless run of separators: reading it never ends, and
// shows nothing on the screen, until the break.
TEST_F(BreakTest, ABreakEndsAnEndlessRead) {
  RunOptions options;
  options.interruptWhen = [](const std::string& screen) { return screen == kBanner; };
  const ProgramRun run = RunWithBreak("/dev/zero", options, "/dev/zero");
  EXPECT_EQ(run.screen, kBanner + "^C\r\n");
}

// The break comes while a screen write waits for the terminal. The run ends
// at once all the same, through the same way out as every break; what the
// terminal could not take, the ^C or a part of it included, is dropped.
TEST_F(BreakTest, ABreakEndsARunWhoseScreenIsBlocked) {
  struct Case {
    const char* name;
    ScreenThen screenThen;
    tcflag_t inputModes;
  };
  const Case cases[] = {
      {"nobody reads the terminal", ScreenThen::NotRead, 0},
      {"output stopped by Ctrl-S", ScreenThen::Stopped, IXON},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.screenThen = c.screenThen;
    options.inputModes = c.inputModes;
    const ProgramRun run = RunWithBreak(c.name, options);
    ASSERT_TRUE(run.screen.starts_with(kBanner)) << c.name;
    const std::size_t reply = run.screen.find_first_not_of('.', kBanner.size());
    if (reply != std::string::npos) {
      EXPECT_TRUE(std::string("^C\r\n").starts_with(run.screen.substr(reply))) << c.name;
    }
  }
}

// As `kavrin ... &`: the terminal would stop a background job that flushes
// its input, or that writes while the terminal keeps background jobs quiet
// (stty tostop); there the screen text is dropped instead.
TEST_F(BreakTest, ABackgroundJobEndsWith255AndIsNeverStopped) {
  struct Case {
    const char* name;
    tcflag_t localModes;
    const char* points;
    bool (*interruptWhen)(const std::string&);
    bool screenShown;
  };
  const Case cases[] = {
      {"a background job", 0, "line.txt", MarksUnderway, true},
      // Nothing shows, so the break comes at once, and the endless read
      // keeps the run going until then.
      {"a background job on a terminal with tostop", TOSTOP, "/dev/zero", [](const std::string&) { return true; },
       false},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.background = true;
    options.localModes = c.localModes;
    options.interruptWhen = c.interruptWhen;
    const ProgramRun run = RunWithBreak(c.name, options, c.points);
    if (c.screenShown) {
      EXPECT_TRUE(AllDots(MarksOf(run.screen, "^C\r\n"))) << c.name;
    } else {
      EXPECT_EQ(run.screen, "") << c.name;
    }
  }
}

// A result of some 22 kB: every point of a zigzag is kept.
std::string Zigzag() {
  std::string bytes;
  for (int i = 1; i <= 1000; ++i) bytes += std::to_string(i) + " " + std::to_string(i % 2 * 10) + " 0\n";
  return bytes + "Ende\n";
}

// A named pipe whose reader has stopped reading: the write moves what the
// pipe takes and waits for room. The system then ends the write with the
// count moved rather than an error; the break must still end the run.
TEST_F(BreakTest, ABreakEndsAWriteToAPipeThatTookPartOfTheResult) {
  Put("zigzag.txt", Zigzag());
  ASSERT_EQ(::mkfifo(Path("out.fifo").c_str(), 0666), 0);
  const int reader = ::open(Path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  RunOptions options;
  // Once the pipe is full: the run waits in a write that moved 4 KiB.
  options.interruptWhen = [&](const std::string&) {
    int waiting = 0;
    return ::ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= 4096;
  };
  const ProgramRun run = Run({"zigzag.txt", "out.fifo", "1"}, options);
  ::close(reader);
  EXPECT_EQ(run.status, 255) << "137: still running 10 s after the break";
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.screen.ends_with("^C\r\n"));
}

// Ctrl-C while the result is synced, as on a slow disk: the break is acted
// on before the result is put in place, whichever way it is written.
TEST_F(BreakTest, ABreakDuringTheFinalSyncLeavesTheOutputAsItWas) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  for (const bool twoNames : {false, true}) {
    const std::string label = twoNames ? "rewritten in place" : "replaced";
    std::filesystem::remove(dir_ / "other.txt");
    Put("out.txt", "before");
    if (twoNames) std::filesystem::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
    RunOptions options;
    options.through = Injecting({"fsync:signal=INT:when=1"});
    const ProgramRun run = Run({"points.txt", "out.txt", "1"}, options);
    EXPECT_EQ(run.status, 255) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_EQ(run.screen, kBanner + "^C\r\n") << label;
    EXPECT_EQ(Get("out.txt"), "before") << label;
    const NameList names = twoNames ? NameList{"line.txt", "other.txt", "out.txt", "points.txt"}
                                    : NameList{"line.txt", "out.txt", "points.txt"};
    EXPECT_EQ(Names(), names) << label;
  }
}

}  // namespace
}  // namespace kavrin::e2e
