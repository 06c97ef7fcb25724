#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/break_signal.h"

namespace kavrin {

int ErrorNumberFor(int err, FileOp op) {
  // Every read error of the point file is a disk read error: taking it for
  // the end of the data would make a cut-off file look complete.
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
    case EIO:
      return op == FileOp::OpenRead || op == FileOp::Create ? error::GeneralFailure
                                                            : error::WriteFault;
    default:
      return error::GeneralFailure;
  }
}

namespace {

[[noreturn]] void Fail(int err, FileOp op, Location where) {
  throw FatalError(ErrorNumberFor(err, op), where);
}

// EINTR can only come from the SIGINT handler, so an interrupted call
// means a break; acting on it here is what lets Ctrl-C end a run that waits
// on a named pipe nobody opens.
void ActOnInterrupt() {
  if (SigintPending()) throw BreakRequest();
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRetrying(const char* path, int flags) {
  for (;;) {
    const int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    ActOnInterrupt();
  }
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      ActOnInterrupt();
    } else {
      Fail(n == 0 ? ENOSPC : errno, FileOp::Write, where::WriteOutput);  // fewer bytes than asked
    }
  }
}

// The file a chain of symbolic links ends at, also when it does not exist
// yet (realpath only follows links to existing files).
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return path;
    link.resize(static_cast<std::size_t>(n));
    path = link.starts_with('/') ? link : DirName(path) + "/" + link;
  }
  return path;  // a loop: creating the file reports it
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::size_t MemoryReader::ReadSome(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, rest_.size());
  std::memcpy(buffer, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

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

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    // Reading shows nothing on the screen, and a point file may never end
    // (/dev/zero is an endless run of separators): a break is acted on here.
    ActOnInterrupt();
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(errno, FileOp::Read, where::ReadInput);
  }
}

void InputFile::Close() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, FileOp::Close, where::CloseInput);
}

OutputFile OutputFile::Create(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
    if (name.ends_with('/')) Fail(EISDIR, FileOp::Create, where::CreateOutput);
    std::string target = FollowLinks(name);
    std::string temporary = DirName(target) + "/.kavrin-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) Fail(errno, FileOp::Create, where::CreateOutput);
    OutputFile file(Mode::Replace, fd, std::move(target), std::move(temporary));
    ::fchmod(fd, NewFileMode());
    return file;
  }

  if (S_ISDIR(st.st_mode)) Fail(EISDIR, FileOp::Create, where::CreateOutput);
  if (!S_ISREG(st.st_mode)) {
    const int fd = OpenRetrying(name.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) Fail(errno, FileOp::Create, where::CreateOutput);
    return OutputFile(Mode::Direct, fd, name, "");
  }

  // The existing file must be writable to us, as it had to be when it was
  // rewritten in place: replacing it by a rename would bypass its read-only
  // protection.
  std::string target = RealPath(name);
  const int existing = OpenRetrying(target.c_str(), O_WRONLY);
  if (existing < 0) Fail(errno, FileOp::Create, where::CreateOutput);

  // The temporary file lives in the output's own folder: a rename is atomic
  // only within one file system.
  std::string temporary = DirName(target) + "/.kavrin-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS) {
      return OutputFile(Mode::InPlace, existing, std::move(target), "");
    }
    ::close(existing);
    Fail(err, FileOp::Create, where::CreateOutput);
  }
  ::close(existing);
  OutputFile file(Mode::Replace, fd, std::move(target), std::move(temporary));
  // Best effort: only a privileged run can give the file back to its owner.
  // The owner first, as a change of owner clears the set-id bits.
  [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
  ::fchmod(fd, st.st_mode & 07777);
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : mode_(other.mode_),
      fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      text_(std::move(other.text_)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Commit() {
  if (mode_ == Mode::InPlace) {
    // Room for the whole result is claimed before a byte of the old content
    // changes, so a full disk or a file size limit leaves the file as it was.
    int err = 0;
    while (!text_.empty() && (err = ::posix_fallocate(fd_, 0, static_cast<off_t>(text_.size()))) == EINTR) {
      ActOnInterrupt();
    }
    if (err != 0) Fail(err, FileOp::Write, where::WriteOutput);
  }
  WriteAll(fd_, text_);
  if (mode_ == Mode::InPlace && ::ftruncate(fd_, static_cast<off_t>(text_.size())) != 0) {
    Fail(errno, FileOp::Write, where::WriteOutput);
  }
  // The data must be on the disk before the name points at it, or a crash
  // could leave the name on an empty or cut file.
  if (mode_ == Mode::Replace && ::fsync(fd_) != 0) Fail(errno, FileOp::Write, where::WriteOutput);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, FileOp::Close, where::CloseOutput);
  if (mode_ == Mode::Replace) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(errno, FileOp::Create, where::ReplaceOutput);
    }
    temporary_.clear();
  }
}

}  // namespace kavrin
