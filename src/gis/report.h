// Standard error during a run: the progress line on a terminal (nothing of
// it otherwise), and GDAL's warnings, each on a line of its own. Any thread
// may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kavrin::gis {

class Report {
 public:
  // How often the progress line is drawn again at most.
  static constexpr std::chrono::milliseconds Redraw{100};

  Report(bool terminal, int columns);

  void SetTotal(std::optional<std::uint64_t> total);
  // Features done so far; drawn when the line is due.
  void Progress(std::uint64_t done);
  void Warning(const std::string& text);
  // The progress line taken away, before the summary or an error.
  void Finish();

 private:
  void Clear();  // with the lock held

  const bool terminal_;
  const int columns_;
  std::mutex mutex_;
  std::optional<std::uint64_t> total_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  std::size_t shown_ = 0;  // the length of the line on the screen
};

}  // namespace kavrin::gis
