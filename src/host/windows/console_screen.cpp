/*
 * Shows the run's text on the attached console, turning the cursor escapes in it into console
 * calls. Write has SplitAtCursorMoves cut the text into plain pieces and moves, which WriteText
 * and MoveCursor carry out in their order. Both share output_: once a write has failed for good it
 * is closed and invalid, and from then on text and moves are dropped.
 */
#include "host/windows/console_screen.h"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include "host/windows/console_events.h"

namespace kavrin {

namespace {

// The number at `at` and the byte after it, or false.
bool NumberThen(std::string_view bytes, std::size_t& at, char then, int& value) {
  const char* begin = bytes.data() + at;
  const char* end = bytes.data() + bytes.size();
  const auto [past, err] = std::from_chars(begin, end, value);
  // from_chars accepts a minus sign, so the test for value < 1 refuses negative numbers as well as
  // 0. A failure leaves `at` where it was.
  if (err != std::errc() || past == begin || past == end || *past != then || value < 1) return false;
  at = static_cast<std::size_t>(past - bytes.data()) + 1;
  return true;
}

// Both directions are asked for: reading the window's position needs read access to the output,
// and emptying the input buffer needs write access to the input.
HANDLE OpenConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

}  // namespace

void SplitAtCursorMoves(std::string_view bytes, const std::function<void(std::string_view)>& text,
                        const std::function<void(int column, int row)>& move) {
  std::size_t plain = 0;  // where the text not yet given starts
  // In "ab", ESC, "[2;5Hcd" the escape is found at 2 and ends before 8: text gets "ab", move gets
  // column 5 and row 2, and the rest, "cd", is given after the loop.
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t past = at + 2;
    int row = 0;
    int column = 0;
    // `plain` stays, so an escape that is no cursor move goes out with the text around it.
    if (!NumberThen(bytes, past, ';', row) || !NumberThen(bytes, past, 'H', column)) continue;
    if (at > plain) text(bytes.substr(plain, at - plain));
    move(column, row);
    plain = past;
    at = past - 1;
  }
  if (plain < bytes.size()) text(bytes.substr(plain));
}

ConsoleScreen::ConsoleScreen() : output_(OpenConsole(L"CONOUT$")), input_(OpenConsole(L"CONIN$")) {}

ConsoleScreen::~ConsoleScreen() {
  if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
  if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
}

void ConsoleScreen::Write(std::string_view text) {
  if (output_ == INVALID_HANDLE_VALUE) return;
  SplitAtCursorMoves(
      text, [this](std::string_view piece) { WriteText(piece); },
      [this](int column, int row) { MoveCursor(column, row); });
}

void ConsoleScreen::WriteText(std::string_view text) {
  // The console takes a limited amount at once (a few tens of kilobytes on
  // older systems).
  constexpr std::size_t most = 8192;
  bool retried = false;
  while (output_ != INVALID_HANDLE_VALUE && !text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(text.size(), most));
    if (!::WriteConsoleA(output_, text.data(), size, &written, nullptr)) {
      // A break cancels the write under way (the error it gives differs
      // between systems); it is made again once.
      if (BreakPending() && !retried) {
        retried = true;
        continue;
      }
      written = 0;
    }
    // Also met when a call succeeds but takes nothing, which would otherwise loop forever.
    if (written == 0) {
      ::CloseHandle(output_);
      output_ = INVALID_HANDLE_VALUE;
      return;
    }
    text.remove_prefix(written);
  }
}

void ConsoleScreen::MoveCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output_, &info)) return;
  // With a window from column 0 to 79, column 1 gives cell 0 and column 100 is held at 79.
  const auto within = [](int from, int offset, SHORT last) {
    return static_cast<SHORT>(std::min<int>(from + offset - 1, last));
  };
  const COORD at{within(info.srWindow.Left, column, info.srWindow.Right),
                 within(info.srWindow.Top, row, info.srWindow.Bottom)};
  ::SetConsoleCursorPosition(output_, at);
}

void ConsoleScreen::DiscardInput() {
  if (input_ != INVALID_HANDLE_VALUE) ::FlushConsoleInputBuffer(input_);
}

bool ConsoleScreen::Present() { return output_ != INVALID_HANDLE_VALUE; }

}  // namespace kavrin
