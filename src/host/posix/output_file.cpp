// The reduced point file, and the one place where the way of writing it is
// chosen: from the file the output name leads to, before the pass, by calls
// that change nothing. The ways themselves are in output_ways.h.
//
// The kernel resolves the name, so that its rules for links hold (a link in
// a sticky folder that others may write is followed only by the link's
// owner or the folder's, where fs.protected_symlinks asks for it), and it
// resolves it once: the descriptor it gives is the file that is written, or
// whose name is replaced. Only a link to nothing yet is followed here, by
// the same rule, as the kernel follows a link only to a file that exists.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "host/files.h"
#include "host/posix/output_ways.h"

namespace kavrin {

namespace {

// Where the symbolic link at `path` points, or nothing where `path` is no
// link. The size lstat gives is only a first guess: the links of /proc give
// 64 whatever they hold.
std::optional<std::string> LinkTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  for (std::size_t size = static_cast<std::size_t>(st.st_size) + 1;; size *= 2) {
    std::string link(size, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) == size) continue;  // perhaps cut short
    link.resize(static_cast<std::size_t>(n));
    return link.starts_with('/') ? link : DirName(path) + "/" + link;
  }
}

// The descriptor of ours that `path` names as an entry of our own folder
// of descriptors (/proc/self/fd/1, /dev/fd/1, /proc/thread-self/fd/1), or
// -1. The folder is compared resolved, as every one of those names leads
// to /proc/<our process id>/fd; the entry only as the system writes it.
int OwnDescriptorAt(const std::string& path) {
  const std::string entry = BaseName(path);
  int fd = -1;
  const auto [end, err] = std::from_chars(entry.data(), entry.data() + entry.size(), fd);
  if (err != std::errc() || end != entry.data() + entry.size() || std::to_string(fd) != entry) return -1;
  char* folder = ::realpath(DirName(path).c_str(), nullptr);
  if (folder == nullptr) return -1;
  const std::string resolved = folder;
  std::free(folder);
  const std::string process = "/proc/" + std::to_string(::getpid());
  return resolved == process + "/fd" || resolved == process + "/task/" + std::to_string(::gettid()) + "/fd" ? fd : -1;
}

// The descriptor of ours that the name leads to by its links' texts
// (/dev/stdout, a link to it), or -1. Only read, never opened: the result
// is a descriptor the caller gave us, and writing to it reaches nothing
// else, whatever the texts say by the time the kernel would follow them.
int OwnDescriptorNamed(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    if (const int fd = OwnDescriptorAt(path); fd >= 0) return fd;
    std::optional<std::string> next = LinkTarget(path);
    if (!next) return -1;
    path = std::move(*next);
  }
  return -1;
}

// The folder opened, or none with errno set.
std::optional<OutputPlace> TryOpenPlace(int at, const std::string& folder, std::string name) {
  OutputPlace place;
  place.name = std::move(name);
  int fd = OpenAtRetrying(at, folder.c_str(), O_RDONLY | O_DIRECTORY);
  place.folderSyncs = fd >= 0;
  // A folder we may not list still takes files; it is then not synced.
  if (fd < 0 && errno == EACCES) fd = OpenAtRetrying(at, folder.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  place.folder = Descriptor(fd);
  return place;
}

OutputPlace OpenPlace(int at, const std::string& folder, std::string name) {
  std::optional<OutputPlace> place = TryOpenPlace(at, folder, std::move(name));
  if (!place) Fail(errno, FileOp::Create, where::CreateOutput);
  return std::move(*place);
}

// The file at `name` in `folder`, the kernel following every link, as a
// descriptor that opens nothing (a named pipe nobody reads, a file under a
// lease); -1 with errno set when there is none. `throughDescriptor` tells
// whether the way went through a link to an open descriptor
// (/proc/PID/fd/N), which openat2 shows where the kernel has it.
int OpenFinal(int folder, const char* name, bool& throughDescriptor) {
  throughDescriptor = false;
  static bool noOpenat2 = false;
  for (;;) {
    int fd = -1;
    if (!noOpenat2) {
      open_how how{};
      how.flags = O_PATH | O_CLOEXEC;
      how.resolve = RESOLVE_NO_MAGICLINKS;
      fd = static_cast<int>(::syscall(SYS_openat2, folder, name, &how, sizeof how));
      // A kernel before openat2, or a filter that refuses calls it does not
      // know (EPERM), leaves the plain open.
      if (fd < 0 && (errno == ENOSYS || errno == EPERM)) noOpenat2 = true;
      if (fd < 0 && errno == ELOOP) {
        fd = ::openat(folder, name, O_PATH | O_CLOEXEC);
        throughDescriptor = fd >= 0;
      }
    }
    if (noOpenat2) fd = ::openat(folder, name, O_PATH | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
    ActOnInterrupt();
  }
}

struct stat StatOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(errno, FileOp::Create, where::CreateOutput);
  return st;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kernel's rule for following a link (fs.protected_symlinks): in a
// sticky folder that others may write, only the link's owner, or the
// folder's owner's own links. Without the setting at hand, the rule holds.
bool MayFollow(int folder, const struct stat& link) {
  char setting = '1';
  const Descriptor sysctl(OpenRetrying("/proc/sys/fs/protected_symlinks", O_RDONLY));
  if (sysctl.IsOpen() && ::read(sysctl.Get(), &setting, 1) != 1) setting = '1';
  if (setting == '0' || link.st_uid == ::geteuid()) return true;
  const struct stat dir = StatOf(folder);
  const bool openToAll = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !openToAll || dir.st_uid == link.st_uid;
}

std::string LinkText(int link) {
  for (std::size_t size = 256;; size *= 2) {
    std::string text(size, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), size);
    if (n < 0) Fail(errno, FileOp::Create, where::CreateOutput);
    if (static_cast<std::size_t>(n) < size) return text.substr(0, static_cast<std::size_t>(n));
  }
}

bool Allowed(int folder, const char* name, int mode, int flags = 0) {
  return ::faccessat(folder, name, mode, AT_EACCESS | flags) == 0;
}

// Whether we may `mode` the held file itself; without /proc, by the name it
// was found at, where there is one.
bool Allowed(const HeldFile& file, const std::optional<OutputPlace>& at, int mode) {
  if (Allowed(AT_FDCWD, SelfName(file.path.Get()).c_str(), mode)) return true;
  return errno == ENOENT && at && Allowed(at->folder.Get(), at->name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// The mount a file lies on: a bind-mounted single file has its own, on the
// same device as its folder.
std::uint64_t MountOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return 0;
  return st.stx_mnt_id;
}

// Whether a new file renamed onto the name would be refused, or would not
// be seen by every name of the file: then the file itself is rewritten.
bool NeedsInPlace(const OutputPlace& place, const HeldFile& file) {
  const int folder = place.folder.Get();
  const struct stat dir = StatOf(folder);
  const uid_t self = ::geteuid();
  const bool stickyOfOthers = (dir.st_mode & S_ISVTX) != 0 && self != 0 && self != dir.st_uid && self != file.st.st_uid;
  return file.st.st_nlink > 1                         // every name must see the result
         || !Allowed(folder, ".", W_OK | X_OK)        // the folder takes no new file
         || stickyOfOthers                            // nor lets us rename onto it
         || file.st.st_dev != dir.st_dev              // another file system
         || MountOf(file.path.Get()) != MountOf(folder);  // a mount of its own
}

// The folder the held file lies in and its name there, each checked to
// hold that very file; none where it cannot be found so (another mount
// namespace's file, reached through /proc/PID/fd/N, or one without /proc).
std::optional<OutputPlace> OwnPlace(OutputPlace named, const HeldFile& file) {
  struct stat st {};
  if (::fstatat(named.folder.Get(), named.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, file.st)) {
    return named;
  }
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(SelfName(file.path.Get()).c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) == path.size() || path[0] != '/') return std::nullopt;
  path.resize(static_cast<std::size_t>(n));
  std::optional<OutputPlace> own = TryOpenPlace(AT_FDCWD, DirName(path), BaseName(path));
  if (!own || ::fstatat(own->folder.Get(), own->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, file.st)) {
    return std::nullopt;
  }
  return own;
}

std::unique_ptr<OutputWay> ForExistingFile(HeldFile file, std::optional<OutputPlace> at) {
  // The existing file must be writable to us, as it had to be when it was
  // rewritten in place: replacing it by a rename would bypass its read-only
  // protection.
  if (!Allowed(file, at, W_OK)) Fail(errno, FileOp::Create, where::CreateOutput);

  if (!at || NeedsInPlace(*at, file)) {
    // Its old content must be readable, to be put back on a failure.
    if (!Allowed(file, at, R_OK)) Fail(errno, FileOp::Create, where::CreateOutput);
    if (WriteWouldDropSetId(file.st)) Fail(EPERM, FileOp::Create, where::CreateOutput);
    return InPlaceOutput(std::move(file), std::move(at));
  }

  // Read through a reopen for reading only, so that nothing sees a write to
  // it before the result is complete, and one that waits for a lease to be
  // given back; without read permission, the held descriptor still reaches
  // its metadata.
  const Descriptor reading = TryReopen(file, &*at, O_RDONLY);
  if (!reading.IsOpen() && errno != EACCES) Fail(errno, FileOp::Create, where::CreateOutput);
  FileMetadata keep = ReadMetadata(reading.IsOpen() ? reading.Get() : file.path.Get(), where::CreateOutput);
  OutputPlace place = std::move(*at);
  return ReplaceOutput(std::move(place), std::move(file), std::move(keep));
}

std::unique_ptr<OutputWay> ForFile(OutputPlace named, HeldFile file, bool throughDescriptor) {
  if (S_ISDIR(file.st.st_mode)) Fail(EISDIR, FileOp::Create, where::CreateOutput);
  // The name of another process's descriptor names the file it holds, which
  // no new file can take the place of.
  if (throughDescriptor) {
    if (!S_ISREG(file.st.st_mode)) return DirectOutput(file, nullptr);
    return ForExistingFile(std::move(file), std::nullopt);
  }
  std::optional<OutputPlace> own = OwnPlace(std::move(named), file);
  if (!S_ISREG(file.st.st_mode)) return DirectOutput(file, own ? &*own : nullptr);
  return ForExistingFile(std::move(file), std::move(own));
}

std::unique_ptr<OutputWay> WayFor(const std::string& name) {
  OutputPlace place = OpenPlace(AT_FDCWD, DirName(name), BaseName(name));
  for (int hop = 0; hop < 40; ++hop) {
    const int folder = place.folder.Get();
    bool throughDescriptor = false;
    if (const int fd = OpenFinal(folder, place.name.c_str(), throughDescriptor); fd >= 0) {
      HeldFile file{Descriptor(fd), {}};
      file.st = StatOf(fd);
      return ForFile(std::move(place), std::move(file), throughDescriptor);
    }
    if (errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
    // No file: a new output, or a link to a file still to be made, which
    // the new file becomes; the link stays a link.
    const Descriptor link(OpenAtRetrying(folder, place.name.c_str(), O_PATH | O_NOFOLLOW));
    if (!link.IsOpen()) {
      if (errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
      return NewOutput(std::move(place));
    }
    const struct stat st = StatOf(link.Get());
    if (!S_ISLNK(st.st_mode)) continue;  // made meanwhile: looked at again
    if (!MayFollow(folder, st)) Fail(EACCES, FileOp::Create, where::CreateOutput);
    const std::string text = LinkText(link.Get());
    place = OpenPlace(text.starts_with('/') ? AT_FDCWD : folder, DirName(text), BaseName(text));
  }
  Fail(ELOOP, FileOp::Create, where::CreateOutput);
}

}  // namespace

Descriptor TryReopen(const HeldFile& file, const OutputPlace* at, int flags) {
  Descriptor fd(OpenRetrying(SelfName(file.path.Get()).c_str(), flags));
  // A host without /proc: the name again, where it was no link.
  if (!fd.IsOpen() && errno == ENOENT && at != nullptr && ::access("/proc/self/fd", F_OK) != 0) {
    fd = Descriptor(OpenAtRetrying(at->folder.Get(), at->name.c_str(), flags | O_NOFOLLOW));
  }
  if (!fd.IsOpen()) return fd;
  // Always the same file through /proc; by name, another file may have
  // taken its place meanwhile.
  if (!SameFile(StatOf(fd.Get()), file.st)) Fail(EACCES, FileOp::Create, where::CreateOutput);
  return fd;
}

Descriptor Reopen(const HeldFile& file, const OutputPlace* at, int flags) {
  Descriptor fd = TryReopen(file, at, flags);
  if (!fd.IsOpen()) Fail(errno, FileOp::Create, where::CreateOutput);
  return fd;
}

OutputFile OutputFile::Create(const std::string& name) {
  // /dev/stdout and its kind name the descriptor as the shell opened it,
  // not the file it has open: `>> log.txt` asks for the result to be added.
  if (const int fd = OwnDescriptorNamed(name); fd >= 0) return OutputFile(DescriptorOutput(fd));
  if (name.ends_with('/')) {
    // A folder's name, whether there is a folder or not.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 && errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
    Fail(EISDIR, FileOp::Create, where::CreateOutput);
  }
  return OutputFile(WayFor(name));
}

OutputFile::OutputFile(std::unique_ptr<OutputWay> way) : way_(std::move(way)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::Commit() { way_->Commit(text_); }

}  // namespace kavrin
