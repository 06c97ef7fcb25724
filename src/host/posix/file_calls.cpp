/*
 * Retries interrupted opens and writes, checking for a break before each new try, and closes
 * descriptors with their owner. Opens hand -1 and errno back to the caller, while a failed write
 * throws through Fail. Both write functions run one loop, with or without an offset.
 */
#include "host/posix/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "host/posix/sigint_break.h"

namespace kavrin {

void Fail(int err, FileOp op, Location where) { throw FatalError(ErrorNumberFor(err, op), where); }

void ActOnInterrupt() {
  if (SigintPending()) throw BreakRequest();
}

int OpenRetrying(const char* path, int flags) { return OpenAtRetrying(AT_FDCWD, path, flags); }

int OpenAtRetrying(int folder, const char* path, int flags) {
  for (;;) {
    const int fd = ::openat(folder, path, flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    ActOnInterrupt();
  }
}

std::string SelfName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

namespace {

// At `offset`, or at the file position where there is none.
void WriteWhole(int fd, std::string_view text, std::optional<off_t> offset) {
  while (!text.empty()) {
    const ssize_t n = offset ? ::pwrite(fd, text.data(), text.size(), *offset) : ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      if (offset) *offset += n;
      // Not asked once the text is all out, so a late break cannot fail a finished write.
      if (!text.empty()) ActOnInterrupt();
    } else if (n < 0 && errno == EINTR) {
      ActOnInterrupt();
    } else {
      // A result of 0 sets no errno, so ENOSPC stands in for it.
      Fail(n == 0 ? ENOSPC : errno, FileOp::Write, where::WriteOutput);  // fewer bytes than asked
    }
  }
}

}  // namespace

void WriteAll(int fd, std::string_view text) { WriteWhole(fd, text, std::nullopt); }

void WriteAllAt(int fd, std::string_view text, off_t offset) { WriteWhole(fd, text, offset); }

// "out" gives ".", "/out" gives "/" and "a/out" gives "a".
std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descriptor::Close() {
  // Emptied first, so that neither a second Close nor the destructor closes a number the system
  // may have reused.
  const int fd = std::exchange(fd_, -1);
  // After EINTR the descriptor is gone all the same on this host.
  return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

}  // namespace kavrin
