// The replacement: the result goes into a new file in the output's folder
// and is renamed onto the name only when complete. The rename is atomic, so
// the name always holds the old content or the new one; the new file lives
// in the output's own folder because a rename is atomic only within one
// file system.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "host/posix/ending_signals.h"
#include "host/posix/output_ways.h"

namespace kavrin {

namespace {

using TemporaryName = char[EndingSignals::TemporaryNameSize + 1];

// ".kavrin-" and six letters or digits, as mkstemp would make them; a name
// that is taken is simply drawn again.
void NewTemporaryName(TemporaryName& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t noise = 0;
  if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    noise = static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(::getpid()) << 32;
  }
  std::memcpy(name, ".kavrin-", 8);
  for (int i = 8; i < 14; ++i, noise /= sizeof kLetters - 1) name[i] = kLetters[noise % (sizeof kLetters - 1)];
  name[14] = '\0';
}

// Refusals of the rename that leave the existing file itself writable: the
// name is a mount point of its own (a bind-mounted file: EBUSY), lies on
// another file system (EXDEV), or sits in a sticky folder of someone else
// (EPERM).
bool InPlaceWouldDo(int err) { return err == EBUSY || err == EXDEV || err == EPERM; }

class ReplacedOutput : public OutputWay {
 public:
  ReplacedOutput(OutputPlace place, std::optional<FileMetadata> keep);
  ~ReplacedOutput() override { RemoveName(); }
  void Commit(std::string_view text) override;

 private:
  int Folder() const { return place_.folder.Get(); }
  // Draws temporary names until `make` makes a file of one (or gives false
  // with errno set); a name that is taken is drawn again.
  void TakeTemporaryName(const std::function<bool(const char* name)>& make, Location at);
  void CreateNamed();
  void GiveName();
  void RemoveName();

  OutputPlace place_;
  std::optional<FileMetadata> keep_;
  Descriptor file_;
  TemporaryName temporary_ = "";  // empty while the file has no name
};

ReplacedOutput::ReplacedOutput(OutputPlace place, std::optional<FileMetadata> keep)
    : place_(std::move(place)), keep_(std::move(keep)) {
  // An unnamed file until the result is complete: no end of the run, not
  // even SIGKILL or a power cut, can then leave a name behind.
  const int fd = ::openat(Folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file_ = Descriptor(fd);
    return;
  }
  // A file system without unnamed files refuses with EOPNOTSUPP, a kernel
  // that does not know them takes the flag for a folder (EISDIR).
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno, FileOp::Create, where::CreateOutput);
  CreateNamed();
}

void ReplacedOutput::TakeTemporaryName(const std::function<bool(const char* name)>& make, Location at) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made and remembered in one step, so that a signal removes exactly the
    // name this run made.
    HeldSignals held;
    NewTemporaryName(temporary_);
    if (make(temporary_)) {
      EndingSignals::RememberTemporary(Folder(), temporary_);
      return;
    }
    const int err = errno;
    temporary_[0] = '\0';
    if (err != EEXIST) Fail(err, FileOp::Create, at);
  }
  Fail(EEXIST, FileOp::Create, at);
}

void ReplacedOutput::CreateNamed() {
  TakeTemporaryName(
      [&](const char* name) {
        const int fd = ::openat(Folder(), name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) file_ = Descriptor(fd);
        return fd >= 0;
      },
      where::CreateOutput);
}

void ReplacedOutput::GiveName() {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file_.Get());
  TakeTemporaryName(
      [&](const char* name) {
        if (::linkat(AT_FDCWD, self, Folder(), name, AT_SYMLINK_FOLLOW) == 0) return true;
        // Without /proc only a privileged run can link the descriptor itself.
        return errno == ENOENT && ::linkat(file_.Get(), "", Folder(), name, AT_EMPTY_PATH) == 0;
      },
      where::ReplaceOutput);
}

void ReplacedOutput::RemoveName() {
  if (temporary_[0] == '\0') return;
  // Removed and forgotten in one step. A signal between the two would have
  // the handler remove the name a second time, and by then another run may
  // have drawn the same name for its own temporary file; held, the signal
  // comes only once the name is forgotten and removes nothing.
  HeldSignals held;
  ::unlinkat(Folder(), temporary_, 0);
  EndingSignals::ForgetTemporary();
  temporary_[0] = '\0';
}

void ReplacedOutput::Commit(std::string_view text) {
  WriteAll(file_.Get(), text);
  // After the write, which clears the set-id bits and a file capability.
  if (keep_) ApplyMetadata(file_.Get(), *keep_);
  // The data must be on the disk before the name points at it, or a crash
  // could leave the name on an empty or cut file.
  if (::fsync(file_.Get()) != 0) Fail(errno, FileOp::Write, where::WriteOutput);

  int refused = 0;
  {
    // The unnamed file has a name only from here to the rename, and no
    // signal can end the run in between.
    HeldSignals held;
    if (temporary_[0] == '\0') GiveName();
    if (const int err = file_.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
    if (::renameat(Folder(), temporary_, Folder(), place_.name.c_str()) != 0) {
      refused = errno;
      if (!keep_ || !InPlaceWouldDo(refused)) Fail(refused, FileOp::Create, where::ReplaceOutput);
      RemoveName();
    } else {
      temporary_[0] = '\0';
      EndingSignals::ForgetTemporary();
    }
  }
  if (refused != 0) {
    RewriteInPlace(place_, text);
    return;
  }
  // The rename is on the disk only once the folder is.
  if (place_.folderSyncs && ::fsync(Folder()) != 0) Fail(errno, FileOp::Write, where::ReplaceOutput);
}

}  // namespace

std::unique_ptr<OutputWay> ReplaceOutput(OutputPlace place, std::optional<FileMetadata> keep) {
  return std::make_unique<ReplacedOutput>(std::move(place), std::move(keep));
}

}  // namespace kavrin
