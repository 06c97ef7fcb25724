// The shipped examples reduce to the shipped outputs, byte for byte: the
// README and the manual show these results, so a change here is a change of
// what users were told.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_test_support.h"

namespace kavrin::e2e {
namespace {

using ExamplesTest = E2ETest;

struct ExampleCase {
  const char* name;
  const char* points;
  const char* width;
  const char* reduced;
};

const ExampleCase kExamples[] = {
    {"contour line in survey coordinates, fields touch", "contour.txt", "1", "contour.w1.out"},
    {"noisy track with LF lines and no terminator", "track.txt", "5", "track.w5.out"},
    {"zigzag coast keeps its corners", "fjords.txt", "10", "fjords.w10.out"},
    {"coastline of scripts/example", "coastline.txt", "0.5", "coastline.w0.5.out"},
};

TEST_F(ExamplesTest, EachExampleReducesToItsShippedOutput) {
  const std::filesystem::path examples = KAVRIN_EXAMPLES;
  for (const ExampleCase& c : kExamples) {
    CopyIn(examples / c.points);
    const ProgramRun run = Run({c.points, "out.txt", c.width});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.screen.substr(0, kBanner.size()), kBanner) << c.name;
    const std::string expected = ReadBytes(examples / c.reduced);
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(Get("out.txt"), expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrin::e2e
