// The run as a user sees it: banner, messages, the error line and status.
#include <gtest/gtest.h>

#include "e2e/e2e_test_support.h"

namespace kavrin::e2e {
namespace {

using RunSequenceTest = E2ETest;

TEST_F(RunSequenceTest, NoArgumentsGiveTheSyntaxMessage) {
  const ProgramRun run = Run({});
  EXPECT_EQ(run.screen, kBanner + kSyntax);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Names().empty());
}

TEST_F(RunSequenceTest, AnEmptyFileArgumentGivesTheSyntaxMessage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"points.txt"}, {"points.txt", "", "1"}, {"", "out.txt", "1"}}) {
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.screen, kBanner + kSyntax) << args.size();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Names().empty());
  }
}

// No file is opened or created, even when the point file does not exist.
TEST_F(RunSequenceTest, AnUnusableOrZeroWidthGivesTheNoWidthMessage) {
  for (const char* width : {"0", "abc", "1,5", "5x", "", "1e-40", "-0", ".", "1 "}) {
    const ProgramRun run = Run({"missing.txt", "out.txt", width});
    EXPECT_EQ(run.screen, kBanner + kNoWidth) << width;
    EXPECT_EQ(run.out, "") << width;
    EXPECT_EQ(run.status, 0) << width;
    EXPECT_TRUE(Names().empty()) << width;
  }
  const ProgramRun missing = Run({"missing.txt", "out.txt"});
  EXPECT_EQ(missing.screen, kBanner + kNoWidth);
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(Names().empty());
}

// A batch run has no screen: a wrong command line would leave no trace and
// still end with status 0, so the message goes to standard error, as the
// screen would have shown it. Nothing else of the screen goes there.
TEST_F(RunSequenceTest, WithoutATerminalTheMessagesGoToStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"no arguments", {}, kSyntax},
      {"one name", {"points.txt"}, kSyntax},
      {"an empty output name", {"points.txt", "", "1"}, kSyntax},
      {"a decimal comma", {"missing.txt", "out.txt", "1,5"}, kNoWidth},
      {"a width of 0", {"missing.txt", "out.txt", "0"}, kNoWidth},
      {"no width", {"missing.txt", "out.txt"}, kNoWidth},
  };
  RunOptions options;
  options.terminal = false;
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.args, options);
    EXPECT_EQ(run.err, c.message) << c.name;
    EXPECT_EQ(run.screen, "") << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_TRUE(Names().empty()) << c.name;
  }
}

// A run needs two names, so --help or --version alone changes no run: the
// usage or the version on standard output, at a terminal or not, and no
// banner (that would go to the terminal, past a pager reading the usage).
TEST_F(RunSequenceTest, HelpOrVersionAloneIsTheUsageOrTheVersion) {
  const std::string version = std::string("kavrin ") + KAVRIN_PROJECT_VERSION + "\n";
  for (const bool terminal : {true, false}) {
    RunOptions options;
    options.terminal = terminal;
    const std::string label = terminal ? "at a terminal" : "without a terminal";
    const ProgramRun help = Run({"--help"}, options);
    EXPECT_TRUE(help.out.starts_with("usage: kavrin <point file> <output file> <channel width>\n")) << label;
    EXPECT_NE(help.out.find("man kavrin"), std::string::npos) << label;
    EXPECT_TRUE(help.out.ends_with("\n")) << label;
    const ProgramRun shown = Run({"--version"}, options);
    EXPECT_EQ(shown.out, version) << label;
    for (const ProgramRun& run : {help, shown}) {
      EXPECT_EQ(run.screen, "") << label;
      EXPECT_EQ(run.err, "") << label;
      EXPECT_EQ(run.status, 0) << label;
    }
  }
  // With another argument it is a run, as before: here one without a width.
  const ProgramRun run = Run({"--help", "out.txt"});
  EXPECT_EQ(run.screen, kBanner + kNoWidth);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Names().empty());
}

TEST_F(RunSequenceTest, AWidthBeyondTheStoredRangeIsError205) {
  const ProgramRun run = Run({"missing.txt", "out.txt", "2e38"});
  EXPECT_EQ(run.screen, kBanner);
  EXPECT_EQ(run.out, "Runtime error 205 at 0002:0010.\r\n");
  EXPECT_EQ(run.status, 205);
  EXPECT_TRUE(Names().empty());
}

TEST_F(RunSequenceTest, AMissingPointFileIsError002AndNoOutputIsCreated) {
  const ProgramRun run = Run({"missing.txt", "out.txt", "1"});
  EXPECT_EQ(run.screen, kBanner);
  EXPECT_EQ(run.out, "Runtime error 002 at 0002:0020.\r\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Names().empty());

  const ProgramRun folder = Run({"no-folder/points.txt", "out.txt", "1"});
  EXPECT_EQ(folder.out, "Runtime error 003 at 0002:0020.\r\n");
  EXPECT_EQ(folder.status, 3);
  EXPECT_TRUE(Names().empty());
}

// Each argument is used whole: a blank in it, or a name of any length.
TEST_F(RunSequenceTest, FileNamesAreUsedWhole) {
  const std::string longName = std::string(90, 'p') + ".txt";  // longer than 79 characters
  Put("my points.txt", "0 0 0\n5 0 0\nEnde\n");
  Put(longName, "0 0 0\n5 0 0\nEnde\n");
  const std::string expected = "     0.000     0.000\r\n     5.000     0.000\r\nEnde\r\n";
  EXPECT_EQ(Run({"my points.txt", "my output.txt", "1"}).status, 0);
  EXPECT_EQ(Get("my output.txt"), expected);
  EXPECT_EQ(Run({longName, longName + ".out", "1"}).status, 0);
  EXPECT_EQ(Get(longName + ".out"), expected);
  EXPECT_FALSE(Exists(longName.substr(0, 79)));
}

TEST_F(RunSequenceTest, ExtraArgumentsAreIgnored) {
  Put("points.txt", "0 0 0\n5 0 0\nEnde\n");
  const ProgramRun run = Run({"points.txt", "out.txt", "1", "extra", "more"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Get("out.txt"), "     0.000     0.000\r\n     5.000     0.000\r\nEnde\r\n");
}

TEST_F(RunSequenceTest, WithoutAControllingTerminalTheScreenTextIsDropped) {
  CopyFixture("stretch_star_counter_crlf.txt");
  RunOptions options;
  options.terminal = false;
  const ProgramRun run = Run({"stretch_star_counter_crlf.txt", "out.txt", "1"}, options);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");  // nor the banner and the marks on standard error
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Get("out.txt").substr(0, 22), "     0.000     0.000\r\n");

  const ProgramRun failed = Run({"missing.txt", "out.txt", "1"}, options);
  EXPECT_EQ(failed.out, "Runtime error 002 at 0002:0020.\r\n");
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(failed.status, 2);
}

// A pass over 1300 points on one line tests some 840,000 distances: long
// enough to break into.
TEST_F(RunSequenceTest, ABreakEndsTheRunWith255AndLeavesTheOutputAlone) {
  std::string line;
  for (int i = 1; i <= 1300; ++i) line += std::to_string(i) + " " + std::to_string(2 * i) + " 0\n";
  Put("line.txt", line + "Ende\n");
  Put("out.txt", "before");
  RunOptions options;
  options.interruptWhen = [](const std::string& screen) { return screen.size() > kBanner.size() + 1000; };
  const ProgramRun run = Run({"line.txt", "out.txt", "1"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  ASSERT_GT(run.screen.size(), kBanner.size() + 4);
  EXPECT_EQ(run.screen.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(run.screen.substr(run.screen.size() - 4), "^C\r\n");
  const std::string marks = run.screen.substr(kBanner.size(), run.screen.size() - kBanner.size() - 4);
  EXPECT_EQ(marks, std::string(marks.size(), '.'));
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (std::vector<std::string>{"line.txt", "out.txt"}));
}

}  // namespace
}  // namespace kavrin::e2e
