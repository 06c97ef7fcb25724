#include "plot/plot_input.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "points/fatal_error.h"
#include "host/files.h"
#include "points/number_text.h"
#include "points/point_reader.h"
#include "points/point_writer.h"

namespace kavrin::plot {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One printed field of a point line, starting at `i` (blanks before it are
// the padding). A field has exactly three decimals, except from 1e36 up,
// where 17 decimals are followed by "E+" and four digits: that is what lets
// two fields of 11 characters or more be told apart where they touch, as in
// "4512345.6785678901.234". Gives the field's text without its padding, or
// an empty view when there is no field here.
std::string_view NextField(std::string_view line, std::size_t& i) {
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t begin = i;
  if (i < line.size() && line[i] == '-') ++i;
  const std::size_t intBegin = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == intBegin || i == line.size() || line[i] != '.') return {};
  const std::size_t fracBegin = ++i;
  std::size_t fracEnd = fracBegin;
  while (fracEnd < line.size() && IsDigit(line[fracEnd])) ++fracEnd;
  if (fracEnd < line.size() && line[fracEnd] == 'E') {
    i = fracEnd + 1;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    // Always four exponent digits: a wide second field may follow at once.
    for (int digits = 0; digits < 4; ++digits, ++i) {
      if (i == line.size() || !IsDigit(line[i])) return {};
    }
    return line.substr(begin, i - begin);
  }
  if (fracEnd - fracBegin < 3) return {};
  i = fracBegin + 3;
  return line.substr(begin, i - begin);
}

bool ParsePointLine(std::string_view line, PlotPoint& point) {
  std::size_t i = 0;
  const std::string_view xField = NextField(line, i);
  if (xField.empty()) return false;
  const std::string_view yField = NextField(line, i);
  if (yField.empty() || i != line.size()) return false;
  const ParsedNumber x = ParseNumber(xField);
  const ParsedNumber y = ParseNumber(yField);
  if (!x.ok || !y.ok) return false;
  point = {static_cast<long double>(x.value), static_cast<long double>(y.value)};
  return true;
}

// A word of the point file, where it stands.
struct Word {
  std::string_view text;
  int line = 1;
  int word = 1;  // in its line
};

// The words of the point file as kavrin's reader splits them: apart by any
// run of the bytes 0 to 32 except 26, up to the end of the data, which is
// the physical end or a ^Z (26).
class Words {
 public:
  explicit Words(std::string_view bytes) : bytes_(bytes) {}

  std::optional<Word> Next() {
    while (next_ < bytes_.size() && IsSeparator(bytes_[next_])) {
      if (bytes_[next_] == '\n') {
        ++line_;
        wordsInLine_ = 0;
      }
      ++next_;
    }
    if (next_ == bytes_.size() || bytes_[next_] == ControlZ) return std::nullopt;
    const std::size_t begin = next_;
    while (next_ < bytes_.size() && static_cast<unsigned char>(bytes_[next_]) > 32) ++next_;
    return Word{bytes_.substr(begin, next_ - begin), line_, ++wordsInLine_};
  }
  // Where the words ended: a ^Z, or the physical end.
  bool AtControlZ() const { return next_ < bytes_.size(); }
  int Line() const { return line_; }

 private:
  static constexpr char ControlZ = 26;
  static bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32 && c != ControlZ; }

  std::string_view bytes_;
  std::size_t next_ = 0;
  int line_ = 1;
  int wordsInLine_ = 0;
};

bool IsNumber(std::string_view word) { return ParseNumber(word).ok; }

// The word as a person can read it on one line: bytes that are not
// printable ASCII as \xHH, a long word cut.
std::string Shown(std::string_view word) {
  constexpr std::size_t Longest = 24;
  std::string shown;
  for (std::size_t i = 0; i < word.size() && i < Longest; ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c < 32 || c > 126 || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return word.size() > Longest ? shown + "..." : shown;
}

// What the word that ended the reading most likely is.
std::string GuessAt(const Word& word) {
  const bool first = word.line == 1 && word.word == 1;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (word.text.starts_with("\xEF\xBB\xBF")) return "a byte-order mark? the point file is plain ASCII";
  if (first && std::any_of(word.text.begin(), word.text.end(), letter)) return "a header line? the point file has none";
  if (word.text.find(',') != std::string_view::npos) {
    return "a decimal comma, or commas between numbers? kavrin reads 1.5, and numbers apart by blanks";
  }
  if (word.text.find(';') != std::string_view::npos) {
    return "semicolons between numbers? kavrin reads numbers apart by blanks";
  }
  if (first) return "a header line? the point file has none";
  return "a word that is not a number ends the data, and the record it stands in is not a point";
}

}  // namespace

std::string NoPointsReason(std::string_view bytes) {
  Words words(bytes);
  int numbers = 0;
  int lastLine = 0;
  for (std::optional<Word> word = words.Next(); word; word = words.Next()) {
    if (!IsNumber(word->text)) {
      return "reading stopped at line " + std::to_string(word->line) + ", word " + std::to_string(word->word) +
             ": '" + Shown(word->text) + "' is not a number (" + GuessAt(*word) + ")";
    }
    ++numbers;
    lastLine = word->line;
  }
  if (numbers > 0) {
    const std::string end = words.AtControlZ() ? "a ^Z on line " + std::to_string(words.Line()) : "the end of the file";
    return "the data ends after " + std::string(numbers == 1 ? "one number" : std::to_string(numbers) + " numbers") +
           " (line " + std::to_string(lastLine) + ") at " + end + "; a point needs its x and its y";
  }
  if (words.AtControlZ()) return "a ^Z on line " + std::to_string(words.Line()) + " ends the data before any number";
  return bytes.empty() ? "the file is empty" : "the file holds only blanks and line ends";
}

bool TwoNumbersALine(std::string_view bytes) {
  Words words(bytes);
  int lines = 0;
  int line = 0;
  int inLine = 0;
  for (std::optional<Word> word = words.Next(); word && IsNumber(word->text); word = words.Next()) {
    if (word->line != line) {
      if (inLine != 0 && inLine != 2) return false;
      line = word->line;
      inLine = 0;
      ++lines;
    }
    ++inLine;
  }
  return lines >= 2 && inLine == 2;
}

std::string ReadWholeFile(const std::string& name) {
  std::string bytes;
  std::string reason;
  if (!kavrin::ReadWholeFile(name, bytes, reason)) throw PlotError("cannot read " + name + ": " + reason);
  return bytes;
}

void ReadPointStore(const std::string& name, std::string_view bytes, PointStore& store) {
  MemoryReader reader(bytes);
  try {
    ReadPoints(reader, store);
  } catch (const FatalError& e) {
    if (e.Number() == error::TooManyPoints) throw PlotError(name + ": more than 1300 points, as kavrin would refuse");
    if (e.Number() == error::Overflow) throw PlotError(name + ": a value of about 1.7e38 or more, as kavrin would refuse");
    throw PlotError(name + ": run-time error " + std::to_string(e.Number()) + " while reading");
  }
}

std::vector<PlotPoint> PointsOf(const PointStore& store) {
  std::vector<PlotPoint> points;
  for (int i = 1; i <= store.PointCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    points.push_back({LoadStoredAs<long double>(store.X[k]), LoadStoredAs<long double>(store.Y[k])});
  }
  return points;
}

std::vector<PlotPoint> ReadPointFile(const std::string& name, std::string_view bytes) {
  // The store is large; it lives on the heap, not on the stack.
  const auto store = std::make_unique<PointStore>();
  ReadPointStore(name, bytes, *store);
  return PointsOf(*store);
}

std::vector<PlotPoint> ReadReducedFile(const std::string& name, std::string_view bytes) {
  std::vector<PlotPoint> points;
  bool closed = false;
  int number = 0;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\n', begin);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(begin, end - begin);
    begin = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = name + ", line " + std::to_string(number) + ": ";
    if (closed) throw PlotError(where + "text after the closing line Ende");
    if (line == "Ende") {
      closed = true;
      continue;
    }
    PlotPoint point;
    if (!ParsePointLine(line, point)) throw PlotError(where + "not a point line of kavrin's output");
    points.push_back(point);
  }
  return points;
}

std::vector<PlotPoint> AsPrinted(const std::vector<PlotPoint>& points) {
  // Through kavrin's writer and this reader, the very path a kept point takes.
  MemoryOutput out;
  for (const PlotPoint& p : points) WritePointLine(out, Store(p.x), Store(p.y));
  return ReadReducedFile("", out.bytes);
}

Matching MatchReduction(const std::vector<PlotPoint>& printedOriginal, const std::vector<PlotPoint>& reduced) {
  Matching matching;
  std::size_t next = 0;
  for (std::size_t k = 0; k < reduced.size(); ++k) {
    const auto same = [&](const PlotPoint& q) { return q.x == reduced[k].x && q.y == reduced[k].y; };
    while (next < printedOriginal.size() && !same(printedOriginal[next])) ++next;
    if (next == printedOriginal.size()) {
      matching.mismatch = k;
      return matching;
    }
    matching.indices.push_back(next++);
  }
  return matching;
}

}  // namespace kavrin::plot
