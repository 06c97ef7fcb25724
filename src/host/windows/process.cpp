#include "host/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "host/windows/console_events.h"
#include "host/windows/console_screen.h"
#include "host/windows/file_calls.h"
#include "host/windows/wide_text.h"

namespace kavrin {

namespace {

// The standard streams in binary mode, for every program of this host: a
// "\n" written through them stays one byte, as on POSIX hosts.
const bool binaryStreams = [] {
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  return true;
}();

}  // namespace

// From the wide command line, split by the system's own rules (those of
// CommandLineToArgvW), whatever argv the C runtime made of it in the
// narrow code page: every name Windows takes arrives whole.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

void PrepareRunProcess() {
  // A drive that is not ready or a damaged disk fails the call (error 152,
  // 154, ...) instead of asking the user in a window.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ConsoleEvents::Install();
}

// The temporary output file is open for deletion until it is complete, so
// any end of the process takes it away; only the error mode is a run's.
void PrepareCompanionProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

std::unique_ptr<Screen> OpenTerminalScreen() { return std::make_unique<ConsoleScreen>(); }

BreakSignal& ProcessBreak() {
  static ConsoleEvents breaks;
  return breaks;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {

bool WriteAll(DWORD stream, std::string_view text, std::string* reason) {
  const HANDLE out = ::GetStdHandle(stream);
  const auto failed = [&](DWORD err) {
    if (reason != nullptr) *reason = SystemWords(err);
    return false;
  };
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!::WriteFile(out, text.data(), size, &written, nullptr)) return failed(::GetLastError());
    if (written == 0) return failed(ERROR_WRITE_FAULT);
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool WriteStandardOutput(std::string_view text, std::string* reason) {
  return WriteAll(STD_OUTPUT_HANDLE, text, reason);
}

bool WriteStandardError(std::string_view text, std::string* reason) {
  return WriteAll(STD_ERROR_HANDLE, text, reason);
}

}  // namespace kavrin
