// The screen on this host: the controlling terminal, /dev/tty.
#pragma once

#include <chrono>
#include <string_view>

#include "host/console.h"

namespace kavrin {

// /dev/tty with ANSI cursor addressing. Without a controlling terminal the
// screen text is dropped; so is everything after a failed write (the
// terminal hung up), since the screen is never worth failing the run for.
//
// A run in the background of a job-control shell is never stopped by its
// terminal (SIGTTOU): typed-ahead input belongs to the job in the
// foreground and is left alone, and where the terminal keeps background jobs
// quiet (stty tostop) the screen text is dropped while the run is in the
// background; the reduction goes on and the text shows again in the
// foreground.
//
// Once a break is pending the terminal gets LeaveTime in all to take what is
// still to be shown (the rest of a write, the waiting marks, the ^C): a
// terminal nobody reads, or one stopped by Ctrl-S, then cannot hold up the
// end of the run.
class TerminalScreen : public Screen {
 public:
  static constexpr std::chrono::milliseconds LeaveTime{250};

  TerminalScreen();
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Write(std::string_view text) override;
  void DiscardInput() override;
  bool EchoesControlCharacters() override;
  bool Present() override { return fd_ >= 0; }

 private:
  bool InForeground() const;
  bool RoomBeforeLeaving();

  int fd_ = -1;
  bool leaving_ = false;
  std::chrono::steady_clock::time_point leaveBy_;
};

}  // namespace kavrin
