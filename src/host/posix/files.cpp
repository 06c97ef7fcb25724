#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/posix/file_calls.h"

namespace kavrin {

int ErrorNumberFor(int err, FileOp op) {
  // Every read error of the point file is a disk read error: taking it for
  // the end of the data would make a cut-off file look complete. An error
  // closing it is one of reading too: the numbers of the device failures
  // are kept for the output.
  if (op == FileOp::Read) return error::DiskRead;
  switch (err) {
    case ENOENT:
      return op == FileOp::OpenRead ? error::FileNotFound : error::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return error::PathNotFound;
    case EMFILE:
    case ENFILE:
      return error::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return error::AccessDenied;
    case EBADF:
      return error::InvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return error::DiskWrite;
    case EROFS:
      return error::WriteProtected;
    case ENXIO:
    case ENODEV:
      return error::DriveNotReady;
    case EPIPE:  // a pipe whose reader has gone
      return error::WriteFault;
    case EIO:
      return op == FileOp::OpenRead || op == FileOp::Create ? error::GeneralFailure
                                                            : error::WriteFault;
    default:
      return error::GeneralFailure;
  }
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

InputFile InputFile::Open(const std::string& name) {
  const int fd = OpenRetrying(name.c_str(), O_RDONLY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT && !IsFolder(DirName(name))) Fail(ENOTDIR, FileOp::OpenRead, where::OpenInput);
    Fail(err, FileOp::OpenRead, where::OpenInput);
  }
  InputFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, FileOp::OpenRead, where::OpenInput);
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, FileOp::OpenRead, where::OpenInput);
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t InputFile::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    // Reading shows nothing on the screen, and a point file may never end
    // (/dev/zero is an endless run of separators): a break is acted on here.
    ActOnInterrupt();
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(errno, FileOp::Read, where::ReadInput);
  }
}

void InputFile::Close() {
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, FileOp::Read, where::CloseInput);
}

bool ReadWholeFile(const std::string& name, std::string& bytes, std::string& reason) {
  const auto failed = [&](int err) {
    reason = std::strerror(err);
    return false;
  };
  const Descriptor file(OpenRetrying(name.c_str(), O_RDONLY));
  if (!file.IsOpen()) return failed(errno);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace kavrin
