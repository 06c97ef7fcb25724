#include "host/files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/windows/file_calls.h"
#include "host/windows/wide_text.h"

namespace kavrin {

namespace {

HANDLE OpenForReading(const std::string& name) {
  const std::wstring path = SystemPath(name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  // Others may go on reading, writing, renaming or removing it: the point
  // file is read once, from the start. A folder cannot be opened so (error
  // 5, as everywhere).
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Why a file cannot be read, in the words of the C library, as the POSIX
// host gives them: the companions' messages are then the same on every host.
// An error without a C library number keeps the system's words.
std::string WhyNotRead(const std::string& name, DWORD err) {
  int number = 0;
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      number = ENOENT;
      break;
    case ERROR_ACCESS_DENIED: {
      const std::wstring path = SystemPath(name);
      const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
      const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      number = folder ? EISDIR : EACCES;
      break;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      number = EACCES;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      number = EMFILE;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      number = ENOMEM;
      break;
    default:
      return SystemWords(err);
  }
  return std::strerror(number);
}

}  // namespace

InputFile InputFile::Open(const std::string& name) {
  const HANDLE handle = OpenForReading(name);
  if (handle == INVALID_HANDLE_VALUE) FailLast(FileOp::OpenRead, where::OpenInput);
  return InputFile(reinterpret_cast<std::intptr_t>(handle));
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InputFile::~InputFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t InputFile::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr);
    // Reading shows nothing on the screen, and a point file may never end
    // (a device or a pipe that keeps giving separators): a break is acted
    // on here.
    ActOnBreak();
    if (ok) return n;
    const DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;  // the writer of a pipe has finished
    if (err != ERROR_OPERATION_ABORTED) Fail(err, FileOp::Read, where::ReadInput);
  }
}

void InputFile::Close() {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  if (!::CloseHandle(handle)) FailLast(FileOp::Read, where::CloseInput);
}

bool ReadWholeFile(const std::string& name, std::string& bytes, std::string& reason) {
  const Handle file(OpenForReading(name));
  if (!file.IsOpen()) {
    reason = WhyNotRead(name, ::GetLastError());
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return true;
      reason = WhyNotRead(name, err);
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, n);
  }
}

}  // namespace kavrin
