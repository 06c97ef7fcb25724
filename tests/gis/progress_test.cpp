// The progress line and the summary, as a person reads them.
#include "gis/progress.h"

#include <gtest/gtest.h>

namespace kavrin::gis {
namespace {

// One call of ProgressLine and the exact text it must return. An empty total means the number of
// features isn't known.
struct LineCase {
  const char* name;
  std::uint64_t done;
  std::optional<std::uint64_t> total;
  double seconds;
  int columns;
  const char* line;
};

// The first row traces as 250 features in 10 s, 25/s, so the remaining 750 take 30 s; the last
// leaves 9999 features at 1/s, which is 2:46:39. A total of 0 is treated like an absent one, and a
// total below the count is raised to it, 10 to 12. The narrow row is cut to 29 characters for 30
// columns, one short of the width.
const LineCase kLines[] = {
    {"a quarter done, a bar and the time left", 250, 1000, 10, 80,
     "250 of 1000 features  25% [########---------------------------] 25/s, 0:30 left"},
    {"nothing done yet: no rate, no time left, a bar of at most 40", 0, 1000, 0, 80,
     "0 of 1000 features   0% [----------------------------------------] 0/s"},
    {"no total: the count and the rate", 1234, std::nullopt, 2, 80, "1234 features 617/s"},
    {"a total of none counts as unknown", 5, 0, 1, 80, "5 features 5/s"},
    {"more done than counted: the total grows", 12, 10, 1, 60, "12 of 12 features 100% [##################] 12/s, 0:00 left"},
    {"a narrow terminal: no bar, then cut", 250, 1000, 10, 30, "250 of 1000 features  25%  25"},
    {"hours left", 1, 10000, 1, 80, "1 of 10000 features   0% [----------------------------------] 1/s, 2:46:39 left"},
};

TEST(ProgressTest, Lines) {
  for (const LineCase& c : kLines) {
    EXPECT_EQ(ProgressLine(c.done, c.total, c.seconds, c.columns), c.line) << c.name;
  }
}

TEST(ProgressTest, Summaries) {
  struct Case {
    const char* name;
    Summary summary;
    const char* line;
  };
  // The share is kept over read, 1798962 of 10000000 giving 18.0%. With no vertex read there is
  // nothing to divide by, so the brackets are left out.
  const Case cases[] = {
      {"the usual", {2, 100000, 10000000, 1798962, 1.8342, false},
       "kavrin-gis: 2 layers, 100000 features, 10000000 vertices read, 1798962 kept (18.0%), 1.83 s"},
      {"one of each", {1, 1, 1, 1, 0.004, false}, "kavrin-gis: 1 layer, 1 feature, 1 vertex read, 1 kept (100.0%), 0.00 s"},
      {"no vertex: no share", {1, 3, 0, 0, 0.5, false}, "kavrin-gis: 1 layer, 3 features, 0 vertices read, 0 kept, 0.50 s"},
      {"a dry run says so", {1, 2, 10, 4, 0.1, true},
       "kavrin-gis: 1 layer, 2 features, 10 vertices read, 4 kept (40.0%), 0.10 s, dry run: nothing written"},
  };
  for (const Case& c : cases) EXPECT_EQ(SummaryLine(c.summary), c.line) << c.name;
}

}  // namespace
}  // namespace kavrin::gis
