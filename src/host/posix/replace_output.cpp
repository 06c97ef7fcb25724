// The replacement: the result goes into a new file in the output's folder
// and is renamed onto the name only when complete. The rename is atomic, so
// the name always holds the old content or the new one; the new file lives
// in the output's own folder because a rename is atomic only within one
// file system.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "host/break_signal.h"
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

// The existing file a replacement takes the place of: the metadata the new
// file gets, and the file itself, for a rewrite in place should the rename
// be refused at the end.
struct ReplacedFile {
  HeldFile file;
  FileMetadata keep;
};

// The mode a create with 0666 gives a new file in the folder: less the
// umask, or, where the folder has a default ACL, less what its entries for
// the owner, the group class and others leave out (the umask does not count
// then). A named temporary file is made 0600 and given this mode only once
// it holds the whole result.
mode_t NewFileMode(int folder) {
  std::string acl(1024, '\0');
  const ssize_t n = ::getxattr(SelfName(folder).c_str(), "system.posix_acl_default", acl.data(), acl.size());
  if (n <= 4) {
    const mode_t umask = ::umask(0);
    ::umask(umask);
    return 0666 & ~umask;
  }
  // A version, then entries of a tag, permissions and an id (2, 2, 4 bytes,
  // little-endian); a mask entry stands for the group class where there is
  // one.
  mode_t owner = 0, group = 0, mask = 0, others = 0;
  bool masked = false;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(n); at += 8) {
    const unsigned tag = static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8;
    const mode_t permissions = static_cast<unsigned char>(acl[at + 2]) & 7;
    if (tag == 0x01) owner = permissions;
    if (tag == 0x04) group = permissions;
    if (tag == 0x10) masked = true, mask = permissions;
    if (tag == 0x20) others = permissions;
  }
  return 0666 & (owner << 6 | (masked ? mask : group) << 3 | others);
}

class ReplacedOutput : public OutputWay {
 public:
  ReplacedOutput(OutputPlace place, std::optional<ReplacedFile> existing);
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
  std::optional<ReplacedFile> existing_;
  Descriptor file_;
  TemporaryName temporary_ = "";  // empty while the file has no name
  // For a new output in a named temporary file: the mode it is to have.
  std::optional<mode_t> newMode_;
};

ReplacedOutput::ReplacedOutput(OutputPlace place, std::optional<ReplacedFile> existing)
    : place_(std::move(place)), existing_(std::move(existing)) {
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
  if (!existing_) newMode_ = NewFileMode(Folder());
  // Private until complete: anyone who could open it early would read the
  // result through that descriptor later, whatever its mode by then.
  TakeTemporaryName(
      [&](const char* name) {
        const int fd = ::openat(Folder(), name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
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
  if (existing_) ApplyMetadata(file_.Get(), existing_->keep);
  if (newMode_ && ::fchmod(file_.Get(), *newMode_) != 0) Fail(errno, FileOp::Write, where::ReplaceOutput);
  // The data must be on the disk before the name points at it, or a crash
  // could leave the name on an empty or cut file.
  if (::fsync(file_.Get()) != 0) Fail(errno, FileOp::Write, where::WriteOutput);

  int refused = 0;
  bool stopped = false;
  {
    // The unnamed file has a name only from here to the rename, and no
    // signal can end the run in between. One that came before the rename
    // (during the sync, say) ends it there, before the result is in place:
    // only the rename itself cannot be undone.
    HeldSignals held;
    if (temporary_[0] == '\0') GiveName();
    if (const int err = file_.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
    stopped = held.EndingSignalWaiting() || held.BreakWaiting();
    if (stopped) {
      RemoveName();
    } else if (::renameat(Folder(), temporary_, Folder(), place_.name.c_str()) != 0) {
      refused = errno;
      if (!existing_ || !InPlaceWouldDo(refused)) Fail(refused, FileOp::Create, where::ReplaceOutput);
      RemoveName();
    } else {
      temporary_[0] = '\0';
      EndingSignals::ForgetTemporary();
    }
  }
  if (stopped) {
    // An ending signal has ended the run as the scope ended; a break is
    // acted on here.
    ActOnInterrupt();
    throw BreakRequest();
  }
  if (refused != 0) {
    RewriteInPlace(existing_->file, &place_, text);
    return;
  }
  // The rename is on the disk only once the folder is.
  if (place_.folderSyncs && ::fsync(Folder()) != 0) Fail(errno, FileOp::Write, where::ReplaceOutput);
}

}  // namespace

std::unique_ptr<OutputWay> NewOutput(OutputPlace place) {
  return std::make_unique<ReplacedOutput>(std::move(place), std::nullopt);
}

std::unique_ptr<OutputWay> ReplaceOutput(OutputPlace place, HeldFile file, FileMetadata keep) {
  return std::make_unique<ReplacedOutput>(std::move(place), ReplacedFile{std::move(file), std::move(keep)});
}

}  // namespace kavrin
