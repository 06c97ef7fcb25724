/*
 * Gives the host's file code one way to fail, to write and to clean up. A failed call's system
 * error goes through Fail or FailLast to ErrorNumberFor, which picks the run's number for the
 * FatalError thrown. A break travels apart from that: it cancels a waiting call, and ActOnBreak
 * turns it into a BreakRequest. WriteAll joins the two, and Handle and RemoveTree release what was
 * opened or made.
 */
#include "host/windows/file_calls.h"

#include <windows.h>

#include <algorithm>

#include "host/windows/console_events.h"
#include "host/windows/wide_text.h"

namespace kavrin {

namespace {
// Newer than the headers of this compiler.
constexpr unsigned long kDiskQuotaExceeded = 1295;
}  // namespace

int ErrorNumberFor(unsigned long err, FileOp op) {
  // Every read error of the point file is a disk read error: taking it for
  // the end of the data would make a cut-off file look complete.
  if (op == FileOp::Read) return error::DiskRead;
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
      return static_cast<int>(err);
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return error::PathNotFound;
    case ERROR_SHARING_VIOLATION:  // held open by another program without sharing
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:  // ReplaceFileW: the old file cannot be taken away
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
      return error::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return error::DiskWrite;
    case ERROR_WRITE_PROTECT:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_OUT_OF_PAPER:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      // The device errors 19 to 31, as 150 to 162.
      return static_cast<int>(err) + 131;
    case ERROR_BROKEN_PIPE:  // a pipe whose reader has gone
    case ERROR_NO_DATA:
      return error::WriteFault;
    default:
      return error::GeneralFailure;
  }
}

void Fail(unsigned long err, FileOp op, Location where) { throw FatalError(ErrorNumberFor(err, op), where); }

// Must come straight after the failed call, since another system call in between may overwrite the
// error.
void FailLast(FileOp op, Location where) { Fail(::GetLastError(), op, where); }

std::string SystemWords(unsigned long err) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast and the
  // LocalFree below. Inserts are ignored because a message with %1 in it would ask for arguments
  // that are not given.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(err);
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.pop_back();
  return Narrow(words);
}

void ActOnBreak() {
  // The flag is never lowered again, so once a break has come each call throws.
  if (BreakPending()) throw BreakRequest();
}

// The result has no closing backslash, so callers add their own: `C:\out.dat` gives `C:`. Only a
// backslash separates; a forward slash counts as part of a name.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring NameIn(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Works from the inside out, because RemoveDirectoryW takes only an empty folder. Failures are
// passed over: a file that cannot be deleted stays, and so do the folders above it. Read-only
// files get normal attributes first, as DeleteFileW refuses them otherwise.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two entries would recurse into the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(inner);
      } else {
        ::SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(inner.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

Handle::~Handle() {
  if (IsOpen()) ::CloseHandle(handle_);
}

unsigned long Handle::Close() {
  // Given up before the close, so a second Close returns 0 and the destructor does nothing, even
  // when CloseHandle failed.
  void* const handle = std::exchange(handle_, Invalid());
  return handle != Invalid() && !::CloseHandle(handle) ? ::GetLastError() : 0;
}

void WriteAll(void* handle, std::string_view text) {
  // WriteFile takes at most 4 GiB less a byte at once.
  constexpr std::size_t most = 1u << 30;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(text.size(), most));
    if (!::WriteFile(handle, text.data(), size, &written, nullptr)) {
      const DWORD err = ::GetLastError();
      // A cancelled write. The break is looked at only here, not before each write, so
      // InPlaceRewrite can still put the old content back while a break is pending. Without a
      // break the remaining text is tried again.
      if (err == ERROR_OPERATION_ABORTED) {
        ActOnBreak();
        continue;
      }
      Fail(err, FileOp::Write, where::WriteOutput);
    }
    if (written == 0) Fail(ERROR_DISK_FULL, FileOp::Write, where::WriteOutput);
    text.remove_prefix(written);
  }
}

}  // namespace kavrin
