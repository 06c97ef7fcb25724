/*
 * Checks the two readers of the plot tool, the messages that explain a file without points, and
 * the raw file read beneath them. File contents are passed as strings with a name that appears
 * only in messages, so just the last test touches the disk. Try turns a reader's result or its
 * PlotError into an Outcome, and ExpectPoints compares that with coordinates written as text. The
 * text goes through the same number parser as the data, so both sides round alike. Line ends,
 * blanks and control bytes in the tables are part of what is tested.
 */
#include "plot/plot_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "points/number_text.h"
#include "points/point_writer.h"

namespace kavrin::plot {
namespace {

// Parses a decimal text to the working value and widens it to long double, the type the
// coordinates are compared in.
long double V(const char* text) { return static_cast<long double>(ParseNumber(text).value); }

// Coordinates are kept as text rather than as C++ literals, so that the compiler's own rounding
// never enters the comparison.
struct Expected {
  const char* x;
  const char* y;
};

// The points read, or the PlotError message; exactly one of them is filled.
struct Outcome {
  std::vector<PlotPoint> points;
  std::string error;
};

// Runs a reader and catches PlotError alone. An exception of another type passes through and fails
// the test, instead of being mistaken for a refusal.
template <typename Read>
Outcome Try(Read read) {
  try {
    return {read(), ""};
  } catch (const PlotError& e) {
    return {{}, e.Message()};
  }
}

// `stored`: the values as kavrin holds them, rounded to the stored real.
void ExpectPoints(const Outcome& got, const std::vector<Expected>& want, const char* name, bool stored = false) {
  // With the flag set, the expected text takes the way through Store and LoadStored, since the
  // stored real holds fewer digits than the working value. Without it the parsed value must match
  // exactly.
  const auto value = [stored](const char* text) { return stored ? LoadStored(Store(V(text))) : V(text); };
  // A failed ASSERT leaves only this helper, so the caller's loop goes on to the next case. The
  // size check after it keeps the indexing below within both vectors.
  ASSERT_EQ(got.error, "") << name;
  ASSERT_EQ(got.points.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.points[i].x, value(want[i].x)) << name << ", point " << i + 1;
    EXPECT_EQ(got.points[i].y, value(want[i].y)) << name << ", point " << i + 1;
  }
}

// The bytes of one reduced point file and the points it must give; no points is a valid result
// too.
struct ReducedCase {
  const char* name;
  std::string bytes;
  std::vector<Expected> points;
};

// Fields have no certain separator, so the reader has to find where one ends. In
// "4512345.6785678901.234" the first field stops after its three decimals, 4512345.678, and the
// second starts at 5678901.234. The exponent form has a four-digit exponent, so
// "E+00374512345.678" splits after 0037.
const ReducedCase kReduced[] = {
    {"fields apart by their padding", "  1002.555  2000.705\r\n", {{"1002.555", "2000.705"}}},
    {"11-character fields touch", "4512345.6785678901.234\r\n", {{"4512345.678", "5678901.234"}}},
    {"negative fields touch", "-4512345.678-5678901.234\r\n", {{"-4512345.678", "-5678901.234"}}},
    {"negative zero", "    -0.000     1.000\r\n", {{"-0", "1"}}},
    {"exponent form from 1e36 up", " 1.00000000000000000E+0036-2.50000000000000000E+0037\r\n",
     {{"1e36", "-2.5e37"}}},
    {"fixed field touching an exponent field", "12345678.123-1.00000000000000000E+0037\r\n",
     {{"12345678.123", "-1e37"}}},
    {"exponent field touching a fixed field", " 3.00000000000000000E+00374512345.678\r\n",
     {{"3e37", "4512345.678"}}},
    {"the closing line ends the points", "     1.000     2.000\r\n     3.000     4.000\r\nEnde\r\n",
     {{"1", "2"}, {"3", "4"}}},
    {"LF line ends from an editor", "     1.000     2.000\n     3.000     4.000\n", {{"1", "2"}, {"3", "4"}}},
    {"no line end on the last line", "     1.000     2.000\r\n     3.000     4.000", {{"1", "2"}, {"3", "4"}}},
    {"an empty file: fewer than two points were read", "", {}},
    {"only the closing line", "Ende\r\n", {}},
};

TEST(ReadReducedFileTest, PointLinesAndTheClosingLine) {
  for (const ReducedCase& c : kReduced) {
    ExpectPoints(Try([&] { return ReadReducedFile("r.out", c.bytes); }), c.points, c.name);
  }
}

// Bytes that must be refused, with the full message including the number of the offending line.
struct BadReducedCase {
  const char* name;
  std::string bytes;
  const char* message;
};

// The format is held strictly: three decimals, a point, blanks as padding and the exact spelling
// Ende. Lines count from 1, and a blank line counts as a line, so the empty second line is itself
// the one reported. After the closing line even an empty line is refused.
const BadReducedCase kBadReduced[] = {
    {"three fields", "     1.000     2.000     3.000\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"one field", "     1.000\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"two decimals", "     1.00     2.00\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"a decimal comma", "     1,000     2,000\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"a blank line between points", "     1.000     2.000\r\n\r\n     3.000     4.000\r\n",
     "r.out, line 2: not a point line of kavrin's output"},
    {"a point file given instead", "1 2 3\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"a tab as padding", "\t1.000\t2.000\r\n", "r.out, line 1: not a point line of kavrin's output"},
    {"an exponent of three digits", " 1.00000000000000000E+036     2.000\r\n",
     "r.out, line 1: not a point line of kavrin's output"},
    {"the closing line in other letters", "     1.000     2.000\r\nENDE\r\n",
     "r.out, line 2: not a point line of kavrin's output"},
    {"a point after the closing line", "Ende\r\n     1.000     2.000\r\n", "r.out, line 2: text after the closing line Ende"},
    {"a blank line after the closing line", "Ende\r\n\r\n", "r.out, line 2: text after the closing line Ende"},
};

TEST(ReadReducedFileTest, AnythingElseNamesItsLine) {
  for (const BadReducedCase& c : kBadReduced) {
    // If the bytes were accepted, the error would be empty and the comparison would fail, so no
    // separate check for a throw is needed.
    EXPECT_EQ(Try([&] { return ReadReducedFile("r.out", c.bytes); }).error, c.message) << c.name;
  }
}

// Whatever kavrin's writer prints reads back as the value of its fields,
// from small fields to touching ones and the exponent form.
TEST(ReadReducedFileTest, ReadsWhatTheWriterWrites) {
  // Each value is paired with each as x and as y, 81 lines in all, so that short, long, negative
  // and exponent fields meet in both orders. -0.0004 is there because it rounds to zero at three
  // decimals.
  const char* values[] = {"0", "-0.0004", "1.5", "-250.25", "4512345.678", "-98765432109.5", "1e20", "3e37",
                          "-1.5e38"};
  // Collects the writer's bytes in memory, so the reader gets exactly what was written, line ends
  // included.
  MemoryOutput out;
  std::vector<Expected> want;
  for (const char* x : values) {
    for (const char* y : values) {
      const StoredReal sx = Store(V(x));
      const StoredReal sy = Store(V(y));
      WritePointLine(out, sx, sy);
      // Pushed in the order the lines are written; the comparison below relies on equal indices.
      want.push_back({x, y});
    }
  }
  // Ends the text as the writer would. The reader must accept this line without adding a point, or
  // the size check below fails.
  WriteClosingLine(out);
  const Outcome got = Try([&] { return ReadReducedFile("r.out", out.bytes); });
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.points.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The value of the printed text, not the stored value: three decimals
    // (or 18 digits) are all the file keeps.
    const auto printed = [](const char* v) {
      // Formats the stored value as the writer does and cuts the left padding before parsing. For
      // 1.5 the field is blanks followed by 1.500, and the text parsed is "1.500".
      std::string field = FormatFixed(Store(V(v)));
      return V(field.substr(field.find_first_not_of(' ')).c_str());
    };
    EXPECT_EQ(got.points[i].x, printed(want[i].x)) << want[i].x << " " << want[i].y;
    EXPECT_EQ(got.points[i].y, printed(want[i].y)) << want[i].x << " " << want[i].y;
  }
}

// Builds n records of three numbers, the i-th being "i -i 0". The opposite signs show up a swap of
// x and y, and the last point tells how many records were read.
std::string Records(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += std::to_string(i) + " " + std::to_string(-i) + " 0\r\n";
  return bytes;
}

// The bytes of one original point file and the points kavrin would take from it.
struct PointFileCase {
  const char* name;
  std::string bytes;
  std::vector<Expected> points;
};

// As kavrin reads them: see THE POINT FILE in kavrin.1.
const PointFileCase kPointFiles[] = {
    {"the terminator's record is not a point", "1 2 3\r\n4 5 6\r\nEnde\r\n", {{"1", "2"}, {"4", "5"}}},
    {"a terminator inside a record", "1 2 3\r\n4 5 6\r\n7 Ende 9\r\n", {{"1", "2"}, {"4", "5"}}},
    {"a record cut short after its y is a point", "1 2 3 4 5", {{"1", "2"}, {"4", "5"}}},
    {"a record cut short before its y is not", "1 2 3 4", {{"1", "2"}}},
    {"nothing after a ^Z", "1 2 3\x1a 4 5 6", {{"1", "2"}}},
    {"records across lines, tabs", "1\t2\r\n3 4\r\n5 6", {{"1", "2"}, {"4", "5"}}},
    {"survey coordinates", "4512345.678 5678901.234 450.0\n", {{"4512345.678", "5678901.234"}}},
};

TEST(ReadPointFileTest, ReadsWhatKavrinReads) {
  for (const PointFileCase& c : kPointFiles) {
    // The last argument asks for stored values: this reader must give the coordinates as kavrin
    // holds them, not as they were typed.
    ExpectPoints(Try([&] { return ReadPointFile("p.txt", c.bytes); }), c.points, c.name, true);
  }
  // 1300 points are the most that is accepted. The terminator after them must not count as one
  // more, and the last point must be (1300, -1300).
  const Outcome full = Try([&] { return ReadPointFile("p.txt", Records(1300) + "Ende\r\n"); });
  ASSERT_EQ(full.error, "");
  ASSERT_EQ(full.points.size(), 1300u);
  EXPECT_EQ(full.points.back().x, 1300.0L);
  EXPECT_EQ(full.points.back().y, -1300.0L);
}

// One record over the limit is refused rather than cut off. In the second text the value too large
// is the third number of its record: it is no part of the point, but it must still be in range.
TEST(ReadPointFileTest, WhatKavrinRefusesIsAnError) {
  EXPECT_EQ(Try([&] { return ReadPointFile("p.txt", Records(1301)); }).error,
            "p.txt: more than 1300 points, as kavrin would refuse");
  EXPECT_EQ(Try([&] { return ReadPointFile("p.txt", "1 2 3\n4 5 2e38\n"); }).error,
            "p.txt: a value of about 1.7e38 or more, as kavrin would refuse");
}

// A file that yields no point and the whole explanation expected for it.
struct NoPointsCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

const NoPointsCase kNoPoints[] = {
    {"a header line", "X Y Z\r\n1 2 3\r\n", "reading stopped at line 1, word 1: 'X' is not a number (a header line? the point file has none)"},
    {"a header line of CSV", "x,y,z\n1,2,3\n", "reading stopped at line 1, word 1: 'x,y,z' is not a number (a header "
     "line? the point file has none)"},
    {"a header line of numbered columns", "#1 #2 #3\n", "reading stopped at line 1, word 1: '#1' is not a number (a "
     "header line? the point file has none)"},
    {"a decimal comma", "1,5 2,5 0\n",
     "reading stopped at line 1, word 1: '1,5' is not a number (a decimal comma, or commas between numbers? kavrin "
     "reads 1.5, and numbers apart by blanks)"},
    {"CSV", "1.5,2.5,0\n3.5,4.5,0\n",
     "reading stopped at line 1, word 1: '1.5,2.5,0' is not a number (a decimal comma, or commas between numbers? "
     "kavrin reads 1.5, and numbers apart by blanks)"},
    {"semicolons", "\n\n  1.5;2.5;0\n", "reading stopped at line 3, word 1: '1.5;2.5;0' is not a number (semicolons "
     "between numbers? kavrin reads numbers apart by blanks)"},
    {"a byte-order mark", "\xEF\xBB\xBF" "1 2 3\n", "reading stopped at line 1, word 1: '\\xEF\\xBB\\xBF1' is not a "
     "number (a byte-order mark? the point file is plain ASCII)"},
    {"a word in the first record", "0 0 Ende\n", "reading stopped at line 1, word 3: 'Ende' is not a number (a word "
     "that is not a number ends the data, and the record it stands in is not a point)"},
    {"a long word is cut", "abcdefghijklmnopqrstuvwxyz 1 2", "reading stopped at line 1, word 1: "
     "'abcdefghijklmnopqrstuvwx...' is not a number (a header line? the point file has none)"},
    {"one number", "5\n", "the data ends after one number (line 1) at the end of the file; a point needs its x and its y"},
    {"one number, then ^Z", "\n5\n\x1a 6 7", "the data ends after one number (line 2) at a ^Z on line 3; a point "
     "needs its x and its y"},
    {"a ^Z first", "\r\n\x1a" "1 2 3", "a ^Z on line 2 ends the data before any number"},
    {"an empty file", "", "the file is empty"},
    {"blanks alone", " \t\r\n\r\n", "the file holds only blanks and line ends"},
};

TEST(NoPointsReasonTest, WhereReadingStoppedAndOnWhichWord) {
  for (const NoPointsCase& c : kNoPoints) {
    // Each is a file kavrin's reader gets no point from.
    EXPECT_EQ(ReadPointFile("p.txt", c.bytes).size(), 0u) << c.name;
    // The explanation is made from the bytes alone, apart from the reader, so the check above it
    // is what ties the two together: each text explained here really gives no points.
    EXPECT_EQ(NoPointsReason(c.bytes), c.reason) << c.name;
  }
}

// The bytes of a file and whether its lines look like x y pairs without the third number.
struct LinesCase {
  const char* name;
  std::string bytes;
  bool twoALine;
};

// A record takes three numbers wherever the lines end, so "1 2", "3 4", "5 6" would read as (1, 2)
// and (4, 5) without any error. That is the layout to be recognised. It takes at least two such
// lines, blank lines do not count, and what follows Ende or a ^Z is ignored.
const LinesCase kLines[] = {
    {"x y lines", "1 2\n3 4\n5 6\n", true},
    {"x y lines, then the terminator", "1 2\r\n3 4\r\nEnde\r\n", true},
    {"x y lines with blank lines between", "1 2\n\n3 4\n", true},
    {"x y lines up to a ^Z", "1 2\n3 4\x1a 5 6 7", true},
    {"one x y line is one point", "1 2\n", false},
    {"three numbers a line", "1 2 0\n3 4 0\n", false},
    {"one line of three among them", "1 2\n3 4 0\n5 6\n", false},
    {"a record across lines", "1\t2\r\n3 4\r\n5 6 7 8\r\n", false},
    {"the last line short", "1 2\n3 4\n5\n", false},
};

TEST(TwoNumbersALineTest, EveryLineThatHoldsANumberHoldsTwo) {
  for (const LinesCase& c : kLines) EXPECT_EQ(TwoNumbersALine(c.bytes), c.twoALine) << c.name;
}

TEST(ReadWholeFileTest, EveryByteOrTheHostsReason) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  // The process id keeps test runs at the same time from sharing one file.
  const std::string name = (folder / ("kavrin-plot-test-" + std::to_string(::getpid()))).string();
  // The length 9 is given because the literal contains a NUL, at which the plain constructor would
  // stop. With the 70000 letters the file has 70009 bytes, and the ^Z near its start must not end
  // the read.
  const std::string bytes = std::string("1 2 3\r\n\0\x1a", 9) + std::string(70000, 'x');
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. Binary mode keeps the line ends as they are.
  std::ofstream(name, std::ios::binary) << bytes;
  EXPECT_EQ(ReadWholeFile(name), bytes);
  // Removed before the error checks, because the first of them needs this name to be missing.
  std::filesystem::remove(name);

  const auto errorOf = [](const std::string& file) {
    try {
      ReadWholeFile(file);
    } catch (const PlotError& e) {
      return e.Message();
    }
    // Returned when nothing was thrown, so that a read that wrongly succeeds shows up in the
    // comparison.
    return std::string("no error");
  };
  EXPECT_EQ(errorOf(name), "cannot read " + name + ": " + std::strerror(ENOENT));
  // A folder exists but cannot be read as a file, so the host's reason must come through here
  // instead of "no such file".
  EXPECT_EQ(errorOf(folder.string()), "cannot read " + folder.string() + ": " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace kavrin::plot
