// The rewrite in place: the existing file itself gets the result, for a name
// a new file cannot take the place of (a file with more names than one, a
// folder that takes no new file, a rename the system refuses).
//
// Not atomic, but as safe as a rewrite can be: the old content is kept in
// memory first; the new content is written, cut to length and synced; on any
// error the old content is written back and synced before the error is
// reported. Every signal that can be held waits until the rewrite is done,
// and one that will end the run gets the old content written back first, so
// a run ended by a signal leaves the file as it was. Concurrent kavrin runs
// on one file take turns through an open file description lock; a reader
// that takes a read lock (fcntl F_OFD_SETLKW or F_SETLKW) sees one whole
// content. SIGKILL or a power cut during the rewrite can still leave the file
// cut or mixed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix/ending_signals.h"
#include "host/posix/output_ways.h"

namespace kavrin {

namespace {

// Waits for the other runs on this file; Ctrl-C still ends the wait.
void TakeTurn(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) Fail(errno, FileOp::Write, where::WriteOutput);
    ActOnInterrupt();
  }
}

std::string WholeContent(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
    if (n == 0) return content;
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      Fail(errno, FileOp::Write, where::WriteOutput);
    }
  }
}

// Room for a longer result is claimed before a byte of the old content
// changes, so that a full disk most often shows before anything is
// overwritten. Called directly: the C library's emulation, where the file
// system cannot reserve (ext4 without extents), would read and write through
// our descriptor instead. There, and wherever else the call is refused, the
// write itself finds a full disk, and the old content goes back.
void Reserve(int fd, std::size_t oldSize, std::size_t newSize) {
  if (newSize <= oldSize) return;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) == 0) return;
  if (errno != EOPNOTSUPP && errno != ENOSYS) Fail(errno, FileOp::Write, where::WriteOutput);
}

void PutContent(int fd, std::string_view content) {
  WriteAllAt(fd, content, 0);
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) Fail(errno, FileOp::Write, where::WriteOutput);
  if (::fsync(fd) != 0) Fail(errno, FileOp::Write, where::WriteOutput);
}

// Best effort: the error that made it necessary is the one reported.
void PutBack(int fd, std::string_view old, const FileMetadata& metadata) {
  try {
    PutContent(fd, old);
    ApplyMetadata(fd, metadata);
  } catch (const FatalError&) {
  }
}

class InPlaceRewrite : public OutputWay {
 public:
  explicit InPlaceRewrite(OutputPlace place) : place_(std::move(place)) {}
  void Commit(std::string_view text) override { RewriteInPlace(place_, text); }

 private:
  OutputPlace place_;
};

}  // namespace

void RewriteInPlace(const OutputPlace& place, std::string_view text) {
  // Opened for writing only now, at the end of the run: a watcher sees no
  // write before, nor any in a run that fails.
  int fd;
  while ((fd = ::openat(place.folder.Get(), place.name.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
    if (errno != EINTR) Fail(errno, FileOp::Create, where::CreateOutput);
    ActOnInterrupt();
  }
  Descriptor file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, FileOp::Create, where::CreateOutput);
  if (WriteWouldDropSetId(st)) Fail(EPERM, FileOp::Create, where::CreateOutput);
  TakeTurn(fd);
  {
    HeldSignals held;
    const std::string old = WholeContent(fd);
    const FileMetadata metadata = ReadMetadata(fd, where::WriteOutput);
    try {
      Reserve(fd, old.size(), text.size());
      PutContent(fd, text);
      // The write cleared the set-id bits (unless we are privileged) and
      // any file capability.
      ApplyMetadata(fd, metadata);
    } catch (const FatalError&) {
      PutBack(fd, old, metadata);
      throw;
    }
    if (held.EndingSignalWaiting()) PutBack(fd, old, metadata);  // the signal ends the run below
  }
  if (const int err = file.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
}

bool WriteWouldDropSetId(const struct stat& file) {
  const bool clearedByWrite =
      (file.st_mode & S_ISUID) != 0 || (file.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
  return clearedByWrite && ::geteuid() != 0 && ::geteuid() != file.st_uid;
}

std::unique_ptr<OutputWay> InPlaceOutput(OutputPlace place) { return std::make_unique<InPlaceRewrite>(std::move(place)); }

}  // namespace kavrin
