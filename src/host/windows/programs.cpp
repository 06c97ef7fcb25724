/*
 * Runs other programs and collects what they print, finds a program by name, and provides a
 * scratch folder that goes with its owner. A run becomes one quoted command line, its output
 * passes through a temporary file, and status and text come back in one outcome, where 126 or 127
 * also stands for a run that could not start. Names are UTF-8 for the callers and UTF-16 for the
 * system calls.
 */
#include "host/programs.h"

#include <windows.h>

#include <cstdint>

#include "host/windows/console_events.h"
#include "host/windows/file_calls.h"
#include "host/windows/wide_text.h"

namespace kavrin {

namespace {

// One argument as CommandLineToArgvW and the C runtime split it again:
// quoted, a quote escaped, the backslashes before a quote (or before the
// closing quote) doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows whether they need doubling: before
    // a quote, n of them become 2n + 1, the last one escaping the quote. So a\"b is written
    // a\\\"b, while the backslash in C:\x stays single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring FolderOfProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L".";
    // A path cut short returns the whole buffer size, so n equal to the size means another try
    // with twice the room, 260 and then 520.
    if (n < path.size()) {
      path.resize(n);
      return path.substr(0, path.find_last_of(L"\\/"));
    }
    path.resize(2 * path.size());
  }
}

}  // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
  ProgramOutcome outcome;
  std::wstring line = Quoted(Widen(program));
  for (const std::string& arg : args) line += L" " + Quoted(Widen(arg));

  // Standard output and error to a file that goes when closed, read back
  // through the same handle once the program has ended.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"kvc", 0, name) == 0) {
    outcome.status = 126;
    return outcome;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const Handle capture(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr));
  const Handle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                     0, nullptr));
  if (!capture.IsOpen() || !nothing.IsOpen()) {
    outcome.status = 126;
    return outcome;
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nothing.Get();
  start.hStdOutput = capture.Get();
  // One handle for both streams means one file position, so error text lands among the output in
  // the order written.
  start.hStdError = capture.Get();
  PROCESS_INFORMATION started{};
  // Detached: no console, so its screen text is dropped, and Ctrl-C comes
  // to this program alone, which then ends it.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &start,
                        &started)) {
    const DWORD err = ::GetLastError();
    outcome.status = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 127 : 126;
    return outcome;
  }
  const Handle process(started.hProcess);
  ::CloseHandle(started.hThread);
  // Waits in steps of 50 ms so that a pending break is noticed while the child runs. Termination
  // is not immediate, hence the second wait before status and output are read.
  while (::WaitForSingleObject(process.Get(), 50) == WAIT_TIMEOUT) {
    if (BreakPending()) {
      ::TerminateProcess(process.Get(), 1);
      ::WaitForSingleObject(process.Get(), INFINITE);
      break;
    }
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.Get(), &status);
  outcome.status = static_cast<int>(status & 0xFF);  // as a POSIX shell sees a status
  // The child's writes moved the file position that this handle shares, so without going back to
  // the start the read would begin after the output.
  LARGE_INTEGER origin{};
  ::SetFilePointerEx(capture.Get(), origin, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(capture.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) outcome.output.append(buffer, n);
  return outcome;
}

std::string FindCompanion(const std::string& name) {
  const std::wstring wide = Widen(name);
  const std::wstring beside = FolderOfProgram() + L"\\" + wide + L".exe";
  const DWORD attributes = ::GetFileAttributesW(beside.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Narrow(beside);
  wchar_t found[MAX_PATH + 1];
  const DWORD n = ::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH + 1, found, nullptr);
  // On success n is the length without the closing zero; when the room is short it is the size
  // needed, so such a path counts as not found.
  return n > 0 && n <= MAX_PATH ? Narrow(found) : std::string();
}

std::string ProgramFolder() { return Narrow(FolderOfProgram()); }

WorkFolder::WorkFolder() {
  wchar_t temporary[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, temporary) == 0) return;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  // Creating a folder fails if the name exists, so success means this object made it, and a taken
  // name moves on to the next number. Any other failure leaves path_ empty, and the destructor
  // then removes nothing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t noise = static_cast<std::uint64_t>(now.QuadPart) + attempt;
    const std::wstring path = std::wstring(temporary) + L"kavrin-check." + std::to_wstring(::GetCurrentProcessId()) +
                              L"." + std::to_wstring(noise % 1000000);
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Narrow(path);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

WorkFolder::~WorkFolder() {
  if (!path_.empty()) RemoveTree(Widen(path_));
}

}  // namespace kavrin
