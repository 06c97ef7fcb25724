// Runs under a limit on the memory they may take: a token of any length still
// reads whole, running out of memory is an error line, never an abort, and
// a large output rewritten in place is not held in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr rlim_t KiB = 1024;

class MemoryTest : public E2ETest {
 protected:
  void SetUp() override {
    // Its shadow memory alone is far beyond any such limit.
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a memory limit";
    E2ETest::SetUp();
  }

  ProgramRun RunWithin(rlim_t dataLimit, const std::vector<std::string>& args) const {
    RunOptions options;
    options.terminal = false;
    options.dataLimit = dataLimit;
    return Run(args, options);
  }
};

TEST_F(MemoryTest, ATokenFarLongerThanTheMemoryAllowedReadsWhole) {
  Put("points.txt", "1 2 3\n4." + std::string(32 << 20, '2') + " 5 6\n7 8 9\nEnde\n");
  const ProgramRun run = RunWithin(4096 * KiB, {"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Get("out.txt"), Line("1.000", "2.000") + Line("4.222", "5.000") + Line("7.000", "8.000") + kEnde);
}

// Whatever the limit, once the program has started: the complete result and
// status 0, or the error line and 203 with the output name as it was.
struct MemoryCase {
  const char* name;
  std::string points;
  // The run's own memory grows with the input, so some limit above the
  // start must be too small for it.
  bool runsOutUnderSomeLimit;
};

std::string AllKept() {
  // 1300 points all kept, in fields of 34 or more characters: some 80 KiB
  // of output text, which is collected in memory.
  std::string points;
  for (int i = 1; i <= 1300; ++i) points += std::to_string(i) + "e30 " + (i % 2 == 0 ? "0" : "1e35") + " 0\r\n";
  return points + "Ende\r\n";
}

std::string StraightLine() {
  // Nothing kept: some 842,000 marks waiting for the screen at the end.
  std::string points;
  for (int i = 1; i <= 1300; ++i) points += std::to_string(i * 3) + ".125 " + std::to_string(i * 2) + ".5 0\r\n";
  return points + "Ende\r\n";
}

TEST_F(MemoryTest, RunningOutOfMemoryIsAnErrorLineAtAnyLimit) {
  if (kEmulated) {
    GTEST_SKIP() << "qemu's user-mode emulator does not apply a data-size limit (it would bound the emulator's "
                    "own memory), so no limit makes the run run out of memory";
  }
  // Below some limit the C++ runtime cannot even start; the sweep begins
  // where a run that only shows the syntax message ends normally.
  rlim_t start = 64 * KiB;
  while (start < 16384 * KiB && RunWithin(start, {}).status != 0) start += 16 * KiB;
  ASSERT_LT(start, 16384 * KiB) << "no run started under any limit";

  const MemoryCase cases[] = {
      {"every point kept, a long output", AllKept(), true},
      // The marks of a whole run wait for one write; they must reach the
      // screen without memory of their own.
      {"a straight line, many marks", StraightLine(), false},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put("points.txt", c.points);
    Put("out.txt", "before");
    const ProgramRun free = RunWithin(RLIM_INFINITY, {"points.txt", "out.txt", "1"});
    ASSERT_EQ(free.status, 0);
    const std::string result = Get("out.txt");

    int outOfMemory = 0;
    for (rlim_t limit = start;; limit += 16 * KiB) {
      Put("out.txt", "before");
      const ProgramRun run = RunWithin(limit, {"points.txt", "out.txt", "1"});
      if (run.status == 0) {
        EXPECT_EQ(Get("out.txt"), result) << "limit " << limit;
        break;
      }
      ASSERT_EQ(run.status, 203) << "limit " << limit;
      EXPECT_EQ(run.out, "Runtime error 203 at 0001:0020.\r\n") << "limit " << limit;
      EXPECT_EQ(Get("out.txt"), "before") << "limit " << limit;
      EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"})) << "limit " << limit;
      ++outOfMemory;
    }
    if (c.runsOutUnderSomeLimit) {
      EXPECT_GT(outOfMemory, 0) << "no limit made the run run out of memory";
    }
  }
}

// A rewrite in place keeps in memory only the part of the old content that
// the result overwrites: the rest stays on the disk until the final cut.
TEST_F(MemoryTest, ARewriteInPlaceOfALargeFileKeepsOnlyWhatTheResultOverwrites) {
  if (kEmulated) GTEST_SKIP() << "qemu's user-mode emulator does not apply a data-size limit";
  Put("points.txt", kTwoPoints);
  Put("out.txt", "");
  // 400 MB without a block on the disk, under a quarter of that in memory.
  std::filesystem::resize_file(dir_ / "out.txt", 400'000'000);
  std::filesystem::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
  const ProgramRun run = RunWithin(64 * 1024 * KiB, {"points.txt", "out.txt", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // Not shown when it differs: 400 MB.
  EXPECT_TRUE(Get("out.txt") == kTwoPointsOut) << std::filesystem::file_size(dir_ / "out.txt") << " bytes";
  EXPECT_TRUE(Get("other.txt") == kTwoPointsOut);
}

}  // namespace
}  // namespace kavrin::e2e
