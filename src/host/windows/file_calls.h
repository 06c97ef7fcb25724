// The file calls the pieces of this host share, each with its failure turned
// into the run's FatalError and a call that a break cancelled into the break.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "points/fatal_error.h"
#include "host/files.h"

namespace kavrin {

// The run-time error number for the system error `err` (GetLastError)
// during `op`. The system's own numbers for files and devices are the
// run's (2 file not found to 6 invalid handle, 19 write-protected + 131 =
// 150 to 31 general failure = 162); the others are mapped onto them.
int ErrorNumberFor(unsigned long err, FileOp op);

[[noreturn]] void Fail(unsigned long err, FileOp op, Location where);
// With the error of the call that just failed.
[[noreturn]] void FailLast(FileOp op, Location where);

// The system's words for the error `err`, without a closing line end.
std::string SystemWords(unsigned long err);

// For a read or write that failed: a break when one has come (the break
// cancels a read or write that waits), else nothing.
void ActOnBreak();

// The folder part of a path (up to its last `\`), and the name in it.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameIn(const std::wstring& path);

// Removes a folder and everything in it, read-only files too, as far as
// it can.
void RemoveTree(const std::wstring& path);

// An open HANDLE, closed with its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(void* handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid())) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle();

  void* Get() const { return handle_; }
  bool IsOpen() const { return handle_ != Invalid(); }
  // Closes now, for the callers that must see a close error; gives the
  // system error or 0.
  unsigned long Close();

  static void* Invalid() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }

 private:
  void* handle_ = Invalid();
};

// Writes the whole text; a write that takes fewer bytes than asked is a
// full disk.
void WriteAll(void* handle, std::string_view text);

}  // namespace kavrin
