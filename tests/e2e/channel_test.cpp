// The reduction end to end: which points stay, and the marks on the screen.
#include <gtest/gtest.h>

#include "e2e/e2e_test_support.h"

namespace kavrin::e2e {
namespace {

using ChannelTest = E2ETest;

// One run of the program: a fixture and a width go in, and the exact bytes of out.txt and of the
// screen must come back.
struct PassCase {
  const char* name;
  const char* fixture;
  const char* width;
  std::string output;
  std::string marks;  // the screen after the banner
};

// The table is filled before main from kHome and kEnde, which works because those inline variables
// are defined earlier in the same translation unit. With width -1 even a distance of 0 exceeds the
// width, so all five points stay. The width 1e$0 is 1 times ten to the power 0, so the last row
// expects the output and marks of the first. The zigzag row expects no Ende line.
const PassCase kPasses[] = {
    {"stretch, star, counter", "stretch_star_counter_crlf.txt", "1",
     Line("0.000", "0.000") + Line("10.000", "0.000") + Line("30.000", "0.000") + Line("40.000", "5.000") +
         Line("60.000", "35.000") + kEnde,
     "..*." + kHome + "    2."},
    {"a distance equal to the width is inside", "distance_equal_to_width.txt", "1",
     Line("-10.000", "0.000") + Line("0.000", "0.000") + Line("2.000", "0.000") + Line("2.000", "10.000") + kEnde,
     "..." + kHome + "    2"},
    {"a line that misses the origin", "line_missing_the_origin.txt", "1",
     Line("0.000", "10.000") + Line("1.000", "11.000") + Line("5.000", "15.000") + kEnde, "......"},
    {"the end point of a collinear line is kept", "collinear_end_point_kept.txt", "0.5",
     Line("100.000", "100.000") + Line("110.000", "110.000") + Line("200.000", "200.000") + kEnde, "..."},
    {"a negative width keeps every point", "negative_width_five_points.txt", "-1",
     Line("0.000", "0.000") + Line("1.000", "0.000") + Line("2.000", "0.000") + Line("3.000", "0.000") +
         Line("4.000", "0.000") + kEnde,
     "." + kHome + "    2." + kHome + "    3"},
    {"a zigzag without terminator keeps every point", "zigzag_no_terminator.txt", "1",
     Line("0.000", "0.000") + Line("1.000", "3.000") + Line("2.000", "0.000") + Line("3.000", "3.000") +
         Line("4.000", "0.000"),
     "." + kHome + "    2." + kHome + "    3"},
    {"a hexadecimal exponent width", "stretch_star_counter_crlf.txt", "1e$0",
     Line("0.000", "0.000") + Line("10.000", "0.000") + Line("30.000", "0.000") + Line("40.000", "5.000") +
         Line("60.000", "35.000") + kEnde,
     "..*." + kHome + "    2."},
};

TEST_F(ChannelTest, KeepsPointsAndShowsMarks) {
  for (const PassCase& c : kPasses) {
    // The rows share one folder, and the first and last use the same fixture, so this copy has to
    // overwrite.
    CopyFixture(c.fixture);
    const ProgramRun run = Run({c.fixture, "out.txt", c.width});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.screen, kBanner + c.marks) << c.name;
    EXPECT_EQ(Get("out.txt"), c.output) << c.name;
  }
}

// The marks come before the error line and none is lost: both distance
// tests are shown, though the run ends in the second.
TEST_F(ChannelTest, MarksBeforeAFatalErrorAreShown) {
  // The third and fourth points lie 1.2e38 apart in x and in y: each coordinate can be read, but
  // the distance test between them ends the run.
  Put("points.txt", "0 0 0\n1 1 0\n6e37 6e37 0\n-6e37 -6e37 0\n5 5 0\n");
  const ProgramRun run = Run({"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 205);
  EXPECT_EQ(run.out, "Runtime error 205 at 0004:0040.\r\n");
  EXPECT_EQ(run.screen, kBanner + "..");
  // Neither out.txt nor a temporary file may remain.
  EXPECT_EQ(Names(), std::vector<std::string>{"points.txt"});
}

}  // namespace
}  // namespace kavrin::e2e
