/*
 * Turns the text of a width list into checked, sorted widths, runs the reduction for them, and
 * writes the figures as text. The constructor of WidthRuns reads the points once; For then runs a
 * pass through Kept, finds the kept points' places in the original, and measures the dropped
 * points between them. All passes of one WidthRuns share its run data, and Kept sets the width
 * there before each pass. Errors in the list or in a pass leave as PlotError.
 */
#include "plot/widths.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/break_signal.h"
#include "points/fatal_error.h"
#include "host/console.h"
#include "points/number_text.h"

namespace kavrin::plot {

namespace {

// Being noreturn, it lets CheckedWidth go on after its catch block knowing that a stored value has
// been set.
[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
  throw PlotError("width '" + std::string(text) + "' " + why);
}

// The shortest text that kavrin reads back as exactly `width`.
std::string TextOf(StoredReal width) {
  char text[48];
  // Tries one digit more each time: for the width stored from 5.46 the texts are 5, 5.5 and 5.46.
  // The loop has no limit of its own; it ends because enough digits read back as the same stored
  // value.
  for (int digits = 1;; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, LoadStoredAs<long double>(width));
    if (Store(ParseNumber(text).value) == width) return text;
  }
}

// Positive stored values in the order of their value: a stored value is a
// double whose lowest 13 fraction bits are zero, so the key counts the
// stored values, and the next key is the next stored value up.
std::uint64_t KeyOf(StoredReal width) {
  // The order holds for positive values only, since the sign is the top bit. The key of 1.0 is
  // 0x1FF8000000000, and the next key stands for 1 + 2^-39.
  return std::bit_cast<std::uint64_t>(LoadStoredDouble(width)) >> 13;
}
StoredReal StoredOfKey(std::uint64_t key) { return Store(std::bit_cast<double>(key << 13)); }

// Reads "A..BxN" into N widths in equal ratios. In "1..100x3" the dots are at 1 and the x at 6, so
// the ends are "1" and "100" and the count is "3".
std::vector<Width> RangeWidths(std::string_view list, std::size_t dots, std::size_t times) {
  const Width low = CheckedWidth(list.substr(0, dots));
  const Width high = CheckedWidth(list.substr(dots + 2, times - dots - 2));
  // Both ends must be positive because the steps are powers of their ratio.
  if (!(low.stored > StoredReal() && low.stored < high.stored)) {
    throw PlotError("range '" + std::string(list) + "': its ends must be 0 < A < B");
  }
  const std::optional<int> count = ParseCount(list.substr(times + 1), 2, MostRangeWidths);
  if (!count) {
    throw PlotError("range '" + std::string(list) + "': the count after x must be 2 to " +
                    std::to_string(MostRangeWidths));
  }
  const int n = *count;
  const long double a = LoadStoredAs<long double>(low.stored);
  const long double ratio = LoadStoredAs<long double>(high.stored) / a;
  std::vector<Width> widths{low};
  // The ends keep their typed text and exact value; only the widths between are computed. For
  // 1..100x3 the middle one is 1 * 100^(1/2) = 10.
  for (int i = 1; i < n - 1; ++i) {
    char text[32];
    // Rounding to three digits can make neighbours equal: 1..1.01x5 gives 1, 1, 1, 1.01 and 1.01.
    // ParseWidthList drops the repeats, so a range may hold fewer widths than its count.
    std::snprintf(text, sizeof text, "%.3Lg", a * std::pow(ratio, static_cast<long double>(i) / (n - 1)));
    widths.push_back(CheckedWidth(text));
  }
  widths.push_back(high);
  return widths;
}

}  // namespace

std::optional<int> ParseCount(std::string_view text, int lo, int hi) {
  unsigned n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  // The whole text must be digits: a sign, a space, a trailing letter, an empty text or an
  // overflow gives no count. The bounds are compared as unsigned, so `lo` and `hi` must not be
  // negative.
  if (error != std::errc() || stop != end || n < static_cast<unsigned>(lo) || n > static_cast<unsigned>(hi)) {
    return std::nullopt;
  }
  return static_cast<int>(n);
}

Width CheckedWidth(std::string_view text) {
  const ParsedNumber parsed = ParseNumber(text);
  if (!parsed.ok) Refuse(text, "is not a number; kavrin would not reduce with it");
  StoredReal stored;
  try {
    stored = StoreWidth(parsed);
  } catch (const FatalError& e) {
    Refuse(text, "is beyond the stored range; kavrin would stop with run-time error " + std::to_string(e.Number()));
  }
  // Tested after storing, so that it also catches a number too small for the stored form. Negative
  // widths pass.
  if (stored == StoredReal()) Refuse(text, "is zero once stored; kavrin would not reduce with it");
  return {std::string(text), stored};
}

WidthList ParseWidthList(std::string_view list) {
  WidthList parsed;
  const std::size_t dots = list.find("..");
  const std::size_t times = list.rfind('x');
  // A range needs both the dots and an x after them; anything else is read as a list with commas.
  if (dots != std::string_view::npos && times != std::string_view::npos && times > dots) {
    parsed.widths = RangeWidths(list, dots, times);
    parsed.range = true;
  } else {
    std::size_t begin = 0;
    for (;;) {
      // Without a further comma, find gives npos and min turns it into the end of the text, which
      // ends the loop after the last item.
      const std::size_t comma = std::min(list.find(',', begin), list.size());
      parsed.widths.push_back(CheckedWidth(list.substr(begin, comma - begin)));
      if (comma == list.size()) break;
      begin = comma + 1;
    }
  }
  // Stable, so that of equal widths the one typed first stays in front and survives the erase
  // below: "2.0,1,2" becomes 1 and 2.0.
  std::stable_sort(parsed.widths.begin(), parsed.widths.end(),
                   [](const Width& a, const Width& b) { return a.stored < b.stored; });
  const auto same = [](const Width& a, const Width& b) { return a.stored == b.stored; };
  parsed.widths.erase(std::unique(parsed.widths.begin(), parsed.widths.end(), same), parsed.widths.end());
  return parsed;
}

WidthRuns::WidthRuns(const std::string& name, std::string_view bytes)
    : name_(name), data_(std::make_unique<RunData>()) {
  ReadPointStore(name, bytes, data_->points);
  original_ = PointsOf(data_->points);
  printed_ = AsPrinted(original_);
}

std::vector<PlotPoint> WidthRuns::Kept(const Width& width) {
  // Stays set in the shared run data until the next call, so two passes on one object must not
  // overlap.
  data_->ChannelWidth = width.stored;
  MemoryOutput out;
  MemoryScreen screen;
  // With NoBreak and the screen and output in memory, nothing in Reduce can
  // throw BreakRequest: only a FatalError of the pass can stop it.
  NoBreak noBreak;
  Console console(screen, noBreak);
  try {
    Reduce(*data_, out, console);
  } catch (const FatalError& e) {
    // A length or distance beyond the stored range: kavrin stops there.
    char where[16];
    std::snprintf(where, sizeof where, "%04X:%04X", e.Where().segment, e.Where().offset);
    throw PlotError(name_ + " with width '" + width.text + "': kavrin would stop with run-time error " +
                    std::to_string(e.Number()) + " at " + where);
  }
  return ReadReducedFile("", out.bytes);
}

Reduction WidthRuns::For(const Width& width) {
  Reduction reduction{width, Kept(width), {}, std::nullopt};
  // The kept points are read from printed output, so they are matched against the points as
  // printed. The distances then use the original coordinates at the same places.
  reduction.where = MatchReduction(printed_, reduction.kept).indices;
  reduction.farthest = FarthestDropped(original_, reduction.where);
  return reduction;
}

// For a list, tries its widths from the widest down and returns the first that keeps at least
// `least` points. For a range, searches all stored values between its ends, not just the widths
// listed.
std::optional<Width> WidthRuns::WidestKeeping(const WidthList& list, std::size_t least) {
  const std::vector<Width>& widths = list.widths;
  const auto enough = [&](const Width& width) { return Kept(width).size() >= least; };
  if (!list.range) {
    for (auto w = widths.rbegin(); w != widths.rend(); ++w) {
      if (enough(*w)) return *w;
    }
    return std::nullopt;
  }
  if (enough(widths.back())) return widths.back();
  if (!enough(widths.front())) return std::nullopt;
  // Enough kept at `low`, too few at `high`.
  const auto widthOfKey = [](std::uint64_t key) {
    const StoredReal stored = StoredOfKey(key);
    return Width{TextOf(stored), stored};
  };
  std::uint64_t low = KeyOf(widths.front().stored);
  std::uint64_t high = KeyOf(widths.back().stored);
  // Each round runs one reduction and halves the gap, with enough kept at `low` and too few at
  // `high`. At the end the two are neighbours, so the result keeps enough and the next stored
  // value does not.
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    (enough(widthOfKey(middle)) ? low : high) = middle;
  }
  return widthOfKey(low);
}

// `kept` holds ascending places in `original`. Only points between two kept ones are measured, so
// fewer than two kept points, or none dropped between them, give no result.
std::optional<Farthest> FarthestDropped(const std::vector<PlotPoint>& original,
                                        const std::vector<std::size_t>& kept) {
  std::optional<Farthest> farthest;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const auto a = original[kept[k - 1]];
    const auto b = original[kept[k]];
    // From the piece's start, so that survey coordinates keep their decimals.
    const double bx = static_cast<double>(b.x - a.x);
    const double by = static_cast<double>(b.y - a.y);
    // Zero when both ends of the piece coincide; the distance is then taken to that one place.
    const double length2 = bx * bx + by * by;
    for (std::size_t i = kept[k - 1] + 1; i < kept[k]; ++i) {
      const double px = static_cast<double>(original[i].x - a.x);
      const double py = static_cast<double>(original[i].y - a.y);
      // The nearest point of the segment, not of the whole line.
      const double t = length2 > 0 ? std::clamp((px * bx + py * by) / length2, 0.0, 1.0) : 0.0;
      // For a piece from (0,0) to (10,0) and a point at (13,4), t is held at 1 and the distance is
      // 5; the endless line would give 4.
      const double d = std::hypot(px - t * bx, py - t * by);
      // Strictly greater, so the first of equally distant points is kept.
      if (!farthest || d > farthest->distance) farthest = Farthest{d, i};
    }
  }
  return farthest;
}

std::string ShareText(std::size_t kept, std::size_t read) {
  char text[32];
  // One decimal: 1 of 3 gives 33.3%. `read` must not be zero.
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(kept) / static_cast<double>(read));
  return text;
}

std::string DistanceText(const std::optional<Farthest>& farthest) {
  if (!farthest) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", farthest->distance);
  return text;
}

std::string WidthTable(const std::vector<Reduction>& reductions, std::size_t pointsRead) {
  // The first column is as wide as its heading or the longest width text, whichever is longer.
  int widest = 7;  // "# width"
  for (const Reduction& r : reductions) widest = std::max(widest, static_cast<int>(r.width.text.size()));
  std::string table;
  char line[256];
  std::snprintf(line, sizeof line, "%-*s %6s %7s  %s\n", widest, "# width", "kept", "share", "largest distance");
  table += line;
  for (const Reduction& r : reductions) {
    std::snprintf(line, sizeof line, "%*s %6zu %7s  %s\n", widest, r.width.text.c_str(), r.kept.size(),
                  ShareText(r.kept.size(), pointsRead).c_str(), DistanceText(r.farthest).c_str());
    table += line;
  }
  return table;
}

}  // namespace kavrin::plot
