/*
 * Keeps at most one progress line on standard error, with a mutex so that calls from several
 * threads don't mix their output. shown_ is above 0 while that line stands on the screen; Warning
 * and Finish erase it before going on.
 */
#include "gis/report.h"

#include <cstdio>

#include "gis/progress.h"

namespace kavrin::gis {

Report::Report(bool terminal, int columns) : terminal_(terminal), columns_(columns > 0 ? columns : 80) {}

void Report::SetTotal(std::optional<std::uint64_t> total) {
  std::lock_guard lock(mutex_);
  total_ = total;
}

void Report::Progress(std::uint64_t done) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // After a warning has cleared the line, shown_ is 0 and the next call draws without waiting.
  if (shown_ > 0 && now - drawn_ < Redraw) return;
  drawn_ = now;
  const std::string line =
      ProgressLine(done, total_, std::chrono::duration<double>(now - started_).count(), columns_);
  // Over the line before: back to its start, the new text, the rest erased.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  shown_ = line.size();
}

void Report::Clear() {
  // Without a terminal shown_ stays 0, so no escape codes are written.
  if (shown_ == 0) return;
  std::fputs("\r\x1b[K", stderr);
  shown_ = 0;
}

void Report::Warning(const std::string& text) {
  std::lock_guard lock(mutex_);
  Clear();
  std::fprintf(stderr, "kavrin-gis: warning: %s\n", text.c_str());
  std::fflush(stderr);
}

void Report::Finish() {
  std::lock_guard lock(mutex_);
  Clear();
  std::fflush(stderr);
}

}  // namespace kavrin::gis
