// Runs under a limit on the memory they may take: a token of any length still
// reads whole, and running out of memory is an error line, never an abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_test_support.h"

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
TEST_F(MemoryTest, RunningOutOfMemoryIsAnErrorLineAtAnyLimit) {
  // Below some limit the C++ runtime cannot even start; the sweep begins
  // where a run that only shows the syntax message ends normally.
  rlim_t limit = 64 * KiB;
  while (limit < 16384 * KiB && RunWithin(limit, {}).status != 0) limit += 16 * KiB;
  ASSERT_LT(limit, 16384 * KiB) << "no run started under any limit";

  // 1300 points all kept, in fields of 34 or more characters: some 80 KiB
  // of output text, which is collected in memory.
  std::string points;
  std::string output;
  for (int i = 1; i <= 1300; ++i) {
    points += std::to_string(i) + "e30 " + (i % 2 == 0 ? "0" : "1e35") + " 0\r\n";
  }
  Put("points.txt", points + "Ende\r\n");
  Put("out.txt", "before");
  const ProgramRun free = RunWithin(RLIM_INFINITY, {"points.txt", "out.txt", "1"});
  ASSERT_EQ(free.status, 0);
  const std::string result = Get("out.txt");
  ASSERT_GT(result.size(), 80000u);

  int outOfMemory = 0;
  for (;; limit += 16 * KiB) {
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
  EXPECT_GT(outOfMemory, 0) << "no limit made the run run out of memory";
}

}  // namespace
}  // namespace kavrin::e2e
