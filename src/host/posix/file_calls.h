// The system calls the file pieces share, each with its failure turned into
// the run's FatalError and its EINTR into a break where one is pending.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "points/fatal_error.h"
#include "host/files.h"

namespace kavrin {

// The run-time error number for the host error `err` (errno) during `op`.
int ErrorNumberFor(int err, FileOp op);

[[noreturn]] void Fail(int err, FileOp op, Location where);

// For a call that failed with EINTR: a break when SIGINT has come, else
// nothing, and the caller makes the call again. The SIGINT handler is the
// one installed without SA_RESTART, so that a blocking open, read or write
// returns at all; acting on it here is what lets Ctrl-C end a run that waits
// on a named pipe nobody opens. Any other EINTR is no break: the ending
// signals' handler returns only for the SIGPIPE of our own write (which
// comes with that write's EPIPE) and asks for restarts, yet a call the
// system never restarts, as poll, or one cut by a stop and SIGCONT, still
// fails with EINTR.
void ActOnInterrupt();

int OpenRetrying(const char* path, int flags);
int OpenAtRetrying(int folder, const char* path, int flags);

// The name through which path-based calls (getxattr, faccessat, open)
// reach the file a descriptor holds, whatever it was opened for.
std::string SelfName(int fd);

// Writes the whole text at the file position (a pipe, a device, a shared
// descriptor in append mode) or at `offset`; a short write is a full disk.
// A break that came during a write that moved some of the text ends it: the
// system gives the count moved rather than EINTR then, and the next write
// would wait again.
void WriteAll(int fd, std::string_view text);
void WriteAllAt(int fd, std::string_view text, off_t offset);

std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor();

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes now, for the callers that must see a close error; gives errno or 0.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace kavrin
