/*
 * Compares the exact bytes written for a point line and for the closing line, collected in a
 * MemoryOutput.
 */
#include "points/point_writer.h"

#include <gtest/gtest.h>

#include "points/number_text.h"

namespace kavrin {
namespace {

// The ok flag is not looked at, so the text must be a valid number.
StoredReal S(const char* text) { return Store(ParseNumber(text).value); }

struct LineCase {
  const char* name;
  const char* x;
  const char* y;
  const char* line;
};

// Ten characters is a minimum width: 4512345.678 needs eleven and pushes the rest along. 0.0625 is
// exact in binary, a true tie, so 0.063 shows rounding away from zero.
const LineCase kLines[] = {
    {"origin: 20 characters", "0", "0", "     0.000     0.000\r\n"},
    {"negative and rounded", "-1.5", "2.25", "    -1.500     2.250\r\n"},
    {"three digits before the point", "100", "250.5", "   100.000   250.500\r\n"},
    {"two 11-character fields touch", "4512345.678", "5678901.234", "4512345.6785678901.234\r\n"},
    {"rounding widens the first field", "999999.9995", "0", "1000000.000     0.000\r\n"},
    {"negative zero after rounding, half away", "-0.0004", "0.0625", "    -0.000     0.063\r\n"},
};

TEST(WritePointLineTest, TwoFixedFieldsThenCrLf) {
  for (const LineCase& c : kLines) {
    MemoryOutput out;
    WritePointLine(out, S(c.x), S(c.y));
    EXPECT_EQ(out.bytes, c.line) << c.name;
  }
}

TEST(WriteClosingLineTest, EndeThenCrLf) {
  MemoryOutput out;
  WriteClosingLine(out);
  EXPECT_EQ(out.bytes, "Ende\r\n");
}

}  // namespace
}  // namespace kavrin
