// What kavrin-gis shows of a long job: the progress line on a terminal and
// the summary at the end. Text only; when and where is the run's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrin::gis {

// One line, to be written after a carriage return: features done of the
// total (where the total is known), a bar, the rate and the time left, cut
// to `columns` characters (0: no limit).
std::string ProgressLine(std::uint64_t done, std::optional<std::uint64_t> total, double seconds, int columns);

struct Summary {
  std::uint64_t layers = 0, features = 0, verticesRead = 0, verticesKept = 0;
  double seconds = 0;
  bool dryRun = false;
};

std::string SummaryLine(const Summary& summary);

// "0:07", "12:30", "3:04:05".
std::string Duration(double seconds);

}  // namespace kavrin::gis
