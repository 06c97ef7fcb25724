// The rewrite in place: the existing file itself gets the result, for a name
// a new file cannot take the place of (a file with more names than one, a
// folder that takes no new file, a rename the system refuses, the file of
// another process's descriptor).
//
// Not atomic, but as safe as a rewrite can be. The part of the old content
// that the result overwrites is kept in memory first (a result shorter than
// the old content leaves the old tail on the disk until the final cut, the
// one step that cannot be undone); the new content is written and synced,
// and on any error before that cut the old content is put back and synced
// before the error is reported. Every signal that can be held waits until
// the rewrite is done, and one that came before the cut gets the old content
// put back first, so a run ended by a signal leaves the file as it was.
// Concurrent kavrin runs on one file take turns through an open file
// description lock; a reader that takes a read lock (fcntl F_OFD_SETLKW or
// F_SETLKW) sees one whole content. SIGKILL or a power cut during the
// rewrite can still leave the file cut or mixed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/break_signal.h"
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

// The first `size` bytes of the file, or all of a shorter one.
std::string Head(int fd, std::size_t size) {
  std::string head(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, head.data() + got, size - got, static_cast<off_t>(got));
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      Fail(errno, FileOp::Write, where::WriteOutput);
    }
  }
  head.resize(got);
  return head;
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

void Sync(int fd) {
  if (::fsync(fd) != 0) Fail(errno, FileOp::Write, where::WriteOutput);
}

std::size_t SizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, FileOp::Write, where::WriteOutput);
  return static_cast<std::size_t>(st.st_size);
}

// What a failure or a signal must undo: the old content's length, the part
// of it the result overwrites, and its metadata.
struct OldContent {
  std::size_t size;
  std::string head;
  FileMetadata metadata;
};

// Best effort: the error that made it necessary is the one reported. A file
// grown by the result is cut back first: where the system refuses that, it
// keeps the result written so far rather than the old content's start over
// the result's end.
void PutBack(int fd, const OldContent& old) {
  try {
    if (SizeOf(fd) > old.size && ::ftruncate(fd, static_cast<off_t>(old.size)) != 0) return;
    WriteAllAt(fd, old.head, 0);
    ApplyMetadata(fd, old.metadata);
    Sync(fd);
  } catch (const FatalError&) {
  }
}

// Cuts the file to the result's length. Some file systems cut it and still
// report an error (btrfs when it is full): the result is then in place.
void CutTo(int fd, std::size_t size, bool shorter) {
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return;
  const int err = errno;
  if (shorter && SizeOf(fd) == size) return;
  Fail(err, FileOp::Write, where::WriteOutput);
}

class InPlaceRewrite : public OutputWay {
 public:
  InPlaceRewrite(HeldFile file, std::optional<OutputPlace> at) : file_(std::move(file)), at_(std::move(at)) {}
  void Commit(std::string_view text) override { RewriteInPlace(file_, at_ ? &*at_ : nullptr, text); }

 private:
  HeldFile file_;
  std::optional<OutputPlace> at_;
};

}  // namespace

void RewriteInPlace(const HeldFile& held, const OutputPlace* at, std::string_view text) {
  // Opened for writing only now, at the end of the run: a watcher sees no
  // write before, nor any in a run that fails. The open waits for a lease
  // to be given back.
  Descriptor file = Reopen(held, at, O_RDWR);
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, FileOp::Create, where::CreateOutput);
  if (WriteWouldDropSetId(st)) Fail(EPERM, FileOp::Create, where::CreateOutput);
  TakeTurn(fd);
  bool stopped = false;
  {
    HeldSignals signals;
    // A break that came before the signals were held: nothing has changed.
    ActOnInterrupt();
    const auto signalWaiting = [&] { return signals.EndingSignalWaiting() || signals.BreakWaiting(); };
    const std::size_t oldSize = SizeOf(fd);
    const bool shorter = text.size() < oldSize;
    const OldContent old{oldSize, Head(fd, std::min(oldSize, text.size())), ReadMetadata(fd, where::WriteOutput)};
    bool cut = false;  // a shorter result cut to length: the old tail is gone
    try {
      Reserve(fd, oldSize, text.size());
      WriteAllAt(fd, text, 0);
      if (shorter) {
        ApplyMetadata(fd, old.metadata);
        Sync(fd);
        stopped = signalWaiting();
        if (!stopped) {
          CutTo(fd, text.size(), true);
          cut = true;
        }
      } else {
        // Cut also when the result is the longer: a writer that does not
        // take turns may have made the file longer meanwhile.
        CutTo(fd, text.size(), false);
      }
      if (!stopped) {
        // The write cleared the set-id bits (unless we are privileged) and
        // any file capability; so does the cut.
        ApplyMetadata(fd, old.metadata);
        Sync(fd);
      }
    } catch (const FatalError&) {
      if (!cut) PutBack(fd, old);
      throw;
    }
    if (!stopped && !cut) stopped = signalWaiting();
    if (stopped) PutBack(fd, old);
  }
  if (stopped) {
    // An ending signal has ended the run as the scope ended; a break is
    // acted on here.
    ActOnInterrupt();
    throw BreakRequest();
  }
  if (const int err = file.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
}

bool WriteWouldDropSetId(const struct stat& file) {
  const bool clearedByWrite =
      (file.st_mode & S_ISUID) != 0 || (file.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
  return clearedByWrite && ::geteuid() != 0 && ::geteuid() != file.st_uid;
}

std::unique_ptr<OutputWay> InPlaceOutput(HeldFile file, std::optional<OutputPlace> at) {
  return std::make_unique<InPlaceRewrite>(std::move(file), std::move(at));
}

}  // namespace kavrin
