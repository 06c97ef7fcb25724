/*
 * Builds the texts of the progress line and the closing summary from plain counts and seconds,
 * keeping no state between calls. ProgressLine makes the numbers first, as a head and a tail, and
 * fits a bar between them only if the line has room.
 */
#include "gis/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavrin::gis {

namespace {

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Rounds before splitting into fields, so 59.6 gives "1:00" and never "0:60"; 3725 gives
// "1:02:05", and a negative time "0:00".
std::string Duration(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::round(seconds)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

std::string ProgressLine(std::uint64_t done, std::optional<std::uint64_t> total, double seconds, int columns) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.0f/s", rate);
  std::string head, tail;
  if (total && *total > 0) {
    // The total may turn out lower than the features done. Raising it to done keeps the share at 1
    // or less and the unsigned all - done from wrapping round.
    const std::uint64_t all = std::max(*total, done);
    const double share = static_cast<double>(done) / static_cast<double>(all);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
    head = std::to_string(done) + " of " + Plural(all, "feature", "features") + " " + percent + " ";
    tail = std::string(" ") + rateText;
    if (rate > 0) tail += ", " + Duration(static_cast<double>(all - done) / rate) + " left";
    // The bar takes what the numbers leave of the line, up to 40 columns.
    const int room = columns > 0 ? columns - 1 - static_cast<int>(head.size() + tail.size()) - 2 : 30;
    // With 50 of 200 done in 10 seconds on 80 columns, head and tail take 24 and 15, which leaves
    // 80 - 1 - 39 - 2 = 38 for the bar, 9 of them filled. Under 10 there is no bar.
    const int width = std::min(room, 40);
    if (width >= 10) {
      const int filled = static_cast<int>(share * width);
      head += "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
    }
  } else {
    head = Plural(done, "feature", "features");
    tail = std::string(" ") + rateText;
  }
  std::string line = head + tail;
  // The last column stays free: a line that wrapped could not be overwritten by going back to the
  // start of the row.
  if (columns > 0 && static_cast<int>(line.size()) > columns - 1) line.resize(std::max(columns - 1, 0));
  return line;
}

std::string SummaryLine(const Summary& s) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", s.seconds);
  std::string line = "kavrin-gis: " + Plural(s.layers, "layer", "layers") + ", " + Plural(s.features, "feature", "features") + ", " +
                     Plural(s.verticesRead, "vertex", "vertices") + " read, " + std::to_string(s.verticesKept) + " kept";
  // Without vertices there is no share to show, and the division would be by zero.
  if (s.verticesRead > 0) {
    char share[32];
    std::snprintf(share, sizeof share, " (%.1f%%)",
                  100.0 * static_cast<double>(s.verticesKept) / static_cast<double>(s.verticesRead));
    line += share;
  }
  line += ", " + std::string(time);
  if (s.dryRun) line += ", dry run: nothing written";
  return line;
}

}  // namespace kavrin::gis
