#include "host/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/fatal_error.h"

namespace kavrin {

TerminalScreen::TerminalScreen() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

TerminalScreen::~TerminalScreen() {
  if (fd_ >= 0) ::close(fd_);
}

void TerminalScreen::Write(std::string_view text) {
  while (fd_ >= 0 && !text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;  // SIGINT; the Console acts on it after this write
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
}

void TerminalScreen::MoveCursor(int column, int row) { Write(CursorEscape(column, row)); }

void TerminalScreen::DiscardInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void MemoryScreen::MoveCursor(int column, int row) { bytes += CursorEscape(column, row); }

std::string CursorEscape(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void Console::Write(std::string_view text) {
  screen_.Write(text);
  CheckBreak();
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void Console::CheckBreak() {
  if (breaks_.Pending()) throw BreakRequest();
}

void Console::ShowBreak() {
  screen_.DiscardInput();
  screen_.Write("^C\r\n");
}

}  // namespace kavrin
