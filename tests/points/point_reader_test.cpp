/*
 * Feeds byte strings to ReadPoints and checks three outcomes that must stay apart. Data that
 * simply ends, at its last byte or at ^Z, leaves ReadFailed false; a token that is not a number
 * sets it and keeps the points before it; a value out of range or a point too many throws
 * FatalError. Most tests go through Read, which gives each input a fresh store, while the
 * long-token test brings its own reader to control how the bytes arrive.
 */
#include "points/point_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin {
namespace {

using Points = std::vector<std::pair<double, double>>;

// A FatalError leaves through here with the local store lost, so a stopped run can be checked by
// its error number only.
PointStore Read(const std::string& bytes) {
  MemoryReader file(bytes);
  PointStore store;
  ReadPoints(file, store);
  return store;
}

Points PointsOf(const PointStore& store) {
  Points points;
  // Slots count from 1, so PointCount is itself the last slot in use. The conversion to double is
  // exact, since 40 stored bits fit in its 53.
  for (int i = 1; i <= store.PointCount; ++i) {
    points.emplace_back(static_cast<double>(LoadStored(store.X[static_cast<std::size_t>(i)])),
                        static_cast<double>(LoadStored(store.Y[static_cast<std::size_t>(i)])));
  }
  return points;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  Points points;
  bool readFailed;
};

// A missing third value still leaves the point counted ("1 2 3 4 5" keeps 4,5), but a bad one does
// not ("1 2 3 4 5 Ende" drops it). Literals are split after \x1a and the like because a
// hexadecimal escape would swallow the digits that follow, and the NUL row passes its length
// because a plain C string would end at the first NUL. In the long token the 1 stands at the 63rd
// decimal place, so e64 makes it 10.
const ReadCase kReadCases[] = {
    {"CR LF lines and a terminator", "1 2 3\r\n4 5 6\r\nEnde\r\n", {{1, 2}, {4, 5}}, true},
    {"LF lines, no terminator, trailing line end", "1 2 3\n4 5 6\n", {{1, 2}, {4, 5}}, false},
    {"nothing after the last digit", "1 2 3 4 5 6", {{1, 2}, {4, 5}}, false},
    {"three points with nothing after the last digit", "1 2 3\n4 5 6\n7 8 9", {{1, 2}, {4, 5}, {7, 8}}, false},
    {"empty file", "", {}, false},
    {"only separators", " \t\r\n\f\v\x01\x1f ", {}, false},
    {"tabs and other control bytes separate", "1\t2\x01" "3\x1f" "4\f5\v6", {{1, 2}, {4, 5}}, false},
    {"a record spans lines", "1\n2\n3\n4 5\n6\n", {{1, 2}, {4, 5}}, false},
    {"several records on a line", "1 2 3 4 5 6 7 8 9\r\n", {{1, 2}, {4, 5}, {7, 8}}, false},
    {"NUL bytes are separators", std::string("1\0" "2\0" "3", 5), {{1, 2}}, false},
    {"a line with two values shifts later records", "1 2\n3 4 5\n6 7 8\n", {{1, 2}, {4, 5}, {7, 8}}, false},
    {"^Z ends the data, the rest is never read", "1 2 3\x1a" "4 5 6\n", {{1, 2}}, false},
    {"^Z ends a token", "1 2 3 4 5 6\x1a" "Ende", {{1, 2}, {4, 5}}, false},
    {"^Z after a line end", "1 2 3\r\n\x1a", {{1, 2}}, false},
    {"bad token at x", "1 2 3 4 x 6 7 8 9", {{1, 2}}, true},
    {"bad token at y", "1 2 3 4 5 6 7 Ende 9", {{1, 2}, {4, 5}}, true},
    {"bad token at the third value", "1 2 3 4 5 Ende", {{1, 2}}, true},
    {"first token 1,5", "1,5 2 3\n", {}, true},
    {"a lone point is zero", ". 2 3\n", {{0, 2}}, false},
    {"record cut short after x", "1 2 3 4", {{1, 2}}, false},
    {"record cut short after y keeps the point", "1 2 3 4 5", {{1, 2}, {4, 5}}, false},
    {"bytes above 127 make a token that is not a number", "1 2 3 \xe4\xf6\n", {{1, 2}}, true},
    {"a word glued to a number", "1 2 3 4Ende", {{1, 2}}, true},
    {"third value is read and dropped", "1 2 1e37\n", {{1, 2}}, false},
    {"a token longer than 64 bytes is converted whole (its first 64 bytes read 0)",
     "1 0." + std::string(62, '0') + "1e64 0\n4 5 6", {{1, 10}, {4, 5}}, false},
    {"a token longer than 64 bytes is not a number when its tail is bad",
     "1 2 3 " + std::string(70, '1') + "x 5 6", {{1, 2}}, true},
};

TEST(ReadPointsTest, CountsOnlyCompletePoints) {
  for (const ReadCase& c : kReadCases) {
    const PointStore store = Read(c.bytes);
    EXPECT_EQ(PointsOf(store), c.points) << c.name;
    EXPECT_EQ(store.ReadFailed, c.readFailed) << c.name;
  }
}

// Gives the bytes a few at a time, as a pipe may, so tokens come in pieces.
class TrickleReader : public ByteReader {
 public:
  TrickleReader(std::string_view bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    // The result is 0 once rest_ is used up, which is how the end of the data shows; piece_ must
    // therefore be at least 1. The viewed bytes must outlive the reader.
    const std::size_t n = std::min({size, piece_, rest_.size()});
    rest_.copy(buffer, n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

// Tokens of 70,000 digits around the halfway point between the working
// values 1 + 2^-40 - 2^-63 (stored as 1) and 1 + 2^-40 (stored as
// 1 + 2^-39) are read whole in whatever pieces they come, across the 64 KiB
// read buffer too: a letter at the very end still makes the record fail.
TEST(ReadPointsTest, AVeryLongTokenInPiecesReadsWhole) {
  // This is 1 + 2^-40 - 2^-64 written out in full. To even, it becomes 1 + 2^-40, whose 41st bit
  // is set, so the store then rounds up to 1 + 2^-39.
  const std::string tie = "1.0000000000009094946475628196136398173621273599565029144287109375";
  const std::string far(70000, '0');
  // Turning the final 5 into 4999... stays below the tie by one unit in the last of all the
  // digits. The working value is then 1 + 2^-40 - 2^-63, its 41st bit is clear, and 1 is stored.
  const std::string below = tie.substr(0, tie.size() - 1) + "4" + std::string(far.size(), '9');
  struct Case {
    const char* name;
    std::string token;
    int pointCount;
    Working x;  // 0 for a record that failed: its slot stays zero
  };
  const Case cases[] = {
      {"on the tie: to even", tie + far, 1, 1.0L + 0x1p-39L},
      {"a far 1 after the tie", tie + far + "1", 1, 1.0L + 0x1p-39L},
      {"a far 9 run below the tie", below, 1, 1.0L},
      {"below the tie, then a word", below + "x", 0, 0.0L},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.token + " 2 3";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
      TrickleReader file(bytes, piece);
      PointStore store;
      ReadPoints(file, store);
      EXPECT_EQ(store.PointCount, c.pointCount) << c.name << ", pieces of " << piece;
      EXPECT_EQ(store.ReadFailed, c.pointCount == 0) << c.name << ", pieces of " << piece;
      // Slot 1 is checked for the failed record too: its x is the bad token, so nothing may have
      // been written there.
      EXPECT_EQ(LoadStored(store.X[1]), c.x) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(ReadPointsTest, SlotsAbovePointCountStayZero) {
  const PointStore store = Read("1 2 3 4 5 6 Ende 8 9 10 11 12");
  ASSERT_EQ(store.PointCount, 2);
  // Slot 3 is where the record starting with Ende would have gone; the numbers after that word
  // must not land in it.
  EXPECT_EQ(store.X[3], StoredReal());
  EXPECT_EQ(store.Y[3], StoredReal());
}

std::string Records(int n) {
  std::string bytes;
  // Record i is (i, -i), so a stored y tells which record it came from.
  for (int i = 1; i <= n; ++i) bytes += std::to_string(i) + " " + std::to_string(-i) + " 0\r\n";
  return bytes;
}

struct FullStoreCase {
  const char* name;
  int records;
  const char* tail;
  int pointCount;
  bool readFailed;
};

// A full store does not end the reading: what follows the 1300th point is still looked at, so Ende
// sets ReadFailed while separators or ^Z do not.
const FullStoreCase kFullStore[] = {
    {"1299 points and a terminator", 1299, "Ende\r\n", 1299, true},
    {"1299 points", 1299, "", 1299, false},
    {"1300 points and a terminator", 1300, "Ende\r\n", 1300, true},
    {"1300 points", 1300, "", 1300, false},
    {"1300 points and only separators", 1300, " \r\n\t\r\n", 1300, false},
    {"1300 points then ^Z and numbers", 1300, "\x1a" "1 2 3", 1300, false},
};

TEST(ReadPointsTest, TheStoreHoldsThirteenHundredPoints) {
  for (const FullStoreCase& c : kFullStore) {
    const PointStore store = Read(Records(c.records) + c.tail);
    EXPECT_EQ(store.PointCount, c.pointCount) << c.name;
    EXPECT_EQ(store.ReadFailed, c.readFailed) << c.name;
    // The last slot must hold the record of the same number, which shows that none was skipped or
    // stored twice.
    EXPECT_EQ(LoadStored(store.Y[static_cast<std::size_t>(c.pointCount)]), -c.pointCount) << c.name;
  }
}

struct StopCase {
  const char* name;
  std::string bytes;
  int number;
};

// Error 201 wins over 205: 1e39 would be too large to store, yet with 1300 points present the full
// store is reported. The third value is dropped but still has to fit, so 1.8e38, above 2^127
// (about 1.70e38), stops the run where 1e37 passes.
const StopCase kStops[] = {
    {"a 1301st point", Records(1301), 201},
    {"a number after the 1300th point, even a huge one", Records(1300) + "1e39", 201},
    {"x beyond the stored range", "1 2 3\n2e38 0 0\n", 205},
    {"the third value beyond the stored range", "1 2 3\n4 5 1.8e38\n", 205},
    {"a 70-digit token", "1 2 3 " + std::string(70, '9') + " 5 6", 205},
};

TEST(ReadPointsTest, StopsTheRun) {
  for (const StopCase& c : kStops) {
    try {
      Read(c.bytes);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavrin
