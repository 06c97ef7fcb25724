#include "host/posix/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>

#include "host/posix/sigint_break.h"

namespace kavrin {

namespace {

// Holds SIGTTOU back for one terminal call. With the signal blocked, the
// terminal does what a background process asks instead of stopping it; the
// screen itself decides what a background run may do (see TerminalScreen).
class TtouHeld {
 public:
  TtouHeld() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before_);
  }
  ~TtouHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  TtouHeld(const TtouHeld&) = delete;
  TtouHeld& operator=(const TtouHeld&) = delete;

 private:
  sigset_t before_;
};

// The terminal's local modes (c_lflag); none when they cannot be read.
tcflag_t LocalModes(int fd) {
  termios modes{};
  return ::tcgetattr(fd, &modes) == 0 ? modes.c_lflag : 0;
}

}  // namespace

TerminalScreen::TerminalScreen() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

TerminalScreen::~TerminalScreen() {
  if (fd_ >= 0) ::close(fd_);
}

void TerminalScreen::Write(std::string_view text) {
  if (fd_ < 0) return;
  const TtouHeld held;
  if (!InForeground() && (LocalModes(fd_) & TOSTOP) != 0) return;  // stty tostop
  while (fd_ >= 0 && !text.empty()) {
    if (SigintPending() && !RoomBeforeLeaving()) return;
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;  // SIGINT, or no room yet while leaving
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
}

void TerminalScreen::DiscardInput() {
  if (fd_ < 0) return;
  const TtouHeld held;
  // From the background this would throw away what was typed for the job in
  // the foreground.
  if (InForeground()) ::tcflush(fd_, TCIFLUSH);
}

bool TerminalScreen::EchoesControlCharacters() {
  const tcflag_t echoCaret = ECHO | ECHOCTL;
  return fd_ >= 0 && (LocalModes(fd_) & echoCaret) == echoCaret;
}

bool TerminalScreen::InForeground() const { return ::tcgetpgrp(fd_) == ::getpgrp(); }

// The descriptor is this screen's own open of /dev/tty, so making it
// non-blocking changes nothing for the shell or any other user of the
// terminal.
bool TerminalScreen::RoomBeforeLeaving() {
  const auto now = std::chrono::steady_clock::now();
  if (!leaving_) {
    leaving_ = true;
    leaveBy_ = now + LeaveTime;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  if (now >= leaveBy_) return false;
  pollfd room{fd_, POLLOUT, 0};
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(leaveBy_ - now);
  return ::poll(&room, 1, static_cast<int>(wait.count())) != 0;  // room, or a signal: try again
}

}  // namespace kavrin
