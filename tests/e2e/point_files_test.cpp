// Point files in, reduced point files out, through the real program.
#include <gtest/gtest.h>

#include "e2e/e2e_test_support.h"

namespace kavrin::e2e {
namespace {

using PointFilesTest = E2ETest;

// One file of exactly two points and the bytes the run must write for it. An empty `output` still
// demands that the file exists, only with nothing in it.
struct TwoPointCase {
  const char* name;
  // Written to the point file as it stands, line ends included. The pair 0 0 0 and 0.6 0.8 0 lies
  // sqrt(0.36 + 0.64) = 1 apart, which is not more than 1.0, so its output is empty.
  const char* points;
  std::string output;
};

// The two points are kept when they lie more than 1.0 apart, and then the
// closing line always follows; no marks are shown.
const TwoPointCase kTwoPoints[] = {
    {"length 5", "0 0 0\r\n5 0 0\r\nEnde\r\n", Line("0.000", "0.000") + Line("5.000", "0.000") + kEnde},
    {"length exactly 1 is not greater", "0 0 0\r\n0.6 0.8 0\r\nEnde\r\n", ""},
    {"just above 1", "0 0 0\r\n1.000001 0 0\r\nEnde\r\n", Line("0.000", "0.000") + Line("1.000", "0.000") + kEnde},
    {"just below 1", "0 0 0\r\n0.999999 0 0\r\nEnde\r\n", ""},
    {"length 1 without terminator", "0 0 0\n0.6 0.8 0\n", ""},
    {"nothing after the last digit", "0 0 0 3 4 0", Line("0.000", "0.000") + Line("3.000", "4.000") + kEnde},
    {"a trailing line end", "0 0 0\n3 4 0\n", Line("0.000", "0.000") + Line("3.000", "4.000") + kEnde},
};

// The cases share one folder, so from the second on `out.txt` still holds the previous result. The
// second case expects an empty file where the first left three lines, so a run has to replace old
// content, not add to it.
TEST_F(PointFilesTest, TwoPoints) {
  for (const TwoPointCase& c : kTwoPoints) {
    Put("points.txt", c.points);
    const ProgramRun run = Run({"points.txt", "out.txt", "1"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.screen, kBanner) << c.name;
    // Runtime errors are printed on standard output, so an empty string here means that none was
    // reported.
    EXPECT_EQ(run.out, "") << c.name;
    // ASSERT leaves the whole test, later cases included, so the content is never compared when
    // there is no file.
    ASSERT_TRUE(Exists("out.txt")) << c.name;
    EXPECT_EQ(Get("out.txt"), c.output) << c.name;
  }
}

// `points` is a std::string here because some cases take their bytes from a fixture file through
// Fixture().
struct OutputCase {
  const char* name;
  std::string points;
  std::string output;
};

std::string Fixture(const std::string& name) { return ReadBytes(std::string(KAVRIN_FIXTURES) + "/" + name); }

// Three points or more: points 1 and 2, what the channel keeps, the last
// point, and the closing line only when reading stopped on a word.
TEST_F(PointFilesTest, OutputFollowsThePointsOfTheFile) {
  // Local to the test, so the fixture files are read when it runs, not at program start. In the
  // four-point case 7 8 lies on the straight line from 4 5 to 10 11 and is dropped. The third
  // value of a record never appears in the output.
  const OutputCase cases[] = {
      {"the last real point ends a file without terminator", Fixture("no_terminator_trailing_line_end.txt"),
       Line("1.000", "2.000") + Line("4.000", "5.000") + Line("10.000", "11.000")},
      {"three points, nothing after the last digit", Fixture("three_points_nothing_after_last_digit.txt"),
       Line("1.000", "2.000") + Line("4.000", "5.000") + Line("7.000", "8.000")},
      {"three points and a terminator end with the closing line", "1 2 3\r\n4 5 6\r\n7 8 9\r\nEnde\r\n",
       Line("1.000", "2.000") + Line("4.000", "5.000") + Line("7.000", "8.000") + kEnde},
      {"four points and a terminator end with the closing line", "1 2 3\r\n4 5 6\r\n7 8 9\r\n10 11 12\r\nEnde\r\n",
       Line("1.000", "2.000") + Line("4.000", "5.000") + Line("10.000", "11.000") + kEnde},
      {"tabs, form feeds and records across lines", Fixture("tabs_and_records_spanning_lines.txt"),
       Line("1.000", "2.000") + Line("4.000", "5.000") + Line("13.000", "14.000")},
      {"fewer than two points: an empty file", Fixture("ctrl_z_then_more_numbers.txt"), ""},
  };
  for (const OutputCase& c : cases) {
    Put("points.txt", c.points);
    const ProgramRun run = Run({"points.txt", "out.txt", "1"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    ASSERT_TRUE(Exists("out.txt")) << c.name;
    EXPECT_EQ(Get("out.txt"), c.output) << c.name;
  }
}

// Each input holds fewer than two points: nothing, blanks only, one point, or the closing word
// alone.
TEST_F(PointFilesTest, AnEmptyPointFileGivesAnEmptyOutputFile) {
  for (const char* points : {"", " \r\n\t\r\n", "7 8 9\r\nEnde\r\n", "Ende\r\n"}) {
    Put("points.txt", points);
    // Old content makes the check meaningful: an empty result then shows that the run itself
    // emptied the file.
    Put("out.txt", "before");
    const ProgramRun run = Run({"points.txt", "out.txt", "1"});
    EXPECT_EQ(run.status, 0) << points;
    EXPECT_EQ(run.screen, kBanner) << points;
    EXPECT_EQ(Get("out.txt"), "") << points;
  }
}

// The output replaces the very file the points come from, so this works only if they are all read
// before it is overwritten.
TEST_F(PointFilesTest, TheSameNameForInputAndOutputWorks) {
  CopyFixture("stretch_star_counter_crlf.txt");
  const ProgramRun run = Run({"stretch_star_counter_crlf.txt", "stretch_star_counter_crlf.txt", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Get("stretch_star_counter_crlf.txt"),
            Line("0.000", "0.000") + Line("10.000", "0.000") + Line("30.000", "0.000") + Line("40.000", "5.000") +
                Line("60.000", "35.000") + kEnde);
  // The full folder listing, so a leftover helper file would fail the test too.
  EXPECT_EQ(Names(), std::vector<std::string>{"stretch_star_counter_crlf.txt"});
}

// 1300 is the largest count accepted, as one more gives error 201 in kFailures. The closing word
// does not count as a point.
TEST_F(PointFilesTest, ThirteenHundredPointsAndATerminatorEndWithEnde) {
  Put("points.txt", Records(1300) + "Ende\r\n");
  const ProgramRun run = Run({"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 0);
  // All the points lie on one line, so 3 to 1299 are dropped and only the first two and the last
  // remain.
  EXPECT_EQ(Get("out.txt"), Line("1.000", "-1.000") + Line("2.000", "-2.000") + Line("1300.000", "-1300.000") + kEnde);
}

struct FailureCase {
  const char* name;
  std::string points;
  // Expected standard output, not file content. The expected exit status is taken from this text
  // as well.
  std::string out;
};

// The run stops before the output is created, or it is taken back: the
// output name keeps what it held.
const FailureCase kFailures[] = {
    {"a 1301st point", Records(1301), "Runtime error 201 at 0003:0030.\r\n"},
    {"a 70-digit token", "1 2 3\n4 5 6\n" + std::string(70, '9') + " 8 9\n", "Runtime error 205 at 0003:0020.\r\n"},
    {"a third value beyond the range", "1 2 3\n4 5 2e38\n", "Runtime error 205 at 0003:0020.\r\n"},
    {"205 during the pass", "0 0 0\n1 1 0\n6e37 6e37 0\n-6e37 -6e37 0\n5 5 0\n", "Runtime error 205 at 0004:0040.\r\n"},
};

// Each case runs twice, first with separate names and then with the point file as its own output.
TEST_F(PointFilesTest, FailuresLeaveTheOutputNameAsItWas) {
  for (const FailureCase& c : kFailures) {
    Put("points.txt", c.points);
    Put("out.txt", "before");
    const ProgramRun run = Run({"points.txt", "out.txt", "1"});
    EXPECT_EQ(run.out, c.out) << c.name;
    // "Runtime error " is 14 characters long, so the three digits after it are the code: "201"
    // gives status 201.
    EXPECT_EQ(run.status, std::stoi(c.out.substr(14, 3))) << c.name;
    EXPECT_EQ(Get("out.txt"), "before") << c.name;
    // Names are compared in this order, and a partly written extra file would show up here.
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"})) << c.name;

    // With the same name for both, the point file survives.
    const ProgramRun same = Run({"points.txt", "points.txt", "1"});
    EXPECT_EQ(same.out, c.out) << c.name;
    // Compared with the bytes put in before the first run, so neither run may have changed the
    // input.
    EXPECT_EQ(Get("points.txt"), c.points) << c.name;
  }
}

}  // namespace
}  // namespace kavrin::e2e
