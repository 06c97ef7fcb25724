// The reduced point file, and the one place where the way of writing it is
// chosen: from what the output name is, by checks that change nothing, before
// the pass. The ways themselves are in output_ways.h.
#include <fcntl.h>
#include <sys/stat.h>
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

// Where a name leads, link by link: the file the last link points to (also
// when it does not exist yet, which realpath cannot follow), or one of our
// own open descriptors met on the way.
struct Destination {
  std::string path;
  int descriptor = -1;
};

Destination FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    if (const int fd = OwnDescriptorAt(path); fd >= 0) return {path, fd};
    std::optional<std::string> next = LinkTarget(path);
    if (!next) return {path};
    path = std::move(*next);
  }
  return {path};  // a loop: creating the file reports it
}

OutputPlace OpenPlace(const std::string& target) {
  OutputPlace place;
  place.name = BaseName(target);
  const std::string folder = DirName(target);
  int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  place.folderSyncs = fd >= 0;
  // A folder we may not list still takes files; it is then not synced.
  if (fd < 0 && errno == EACCES) fd = OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) Fail(errno, FileOp::Create, where::CreateOutput);
  place.folder = Descriptor(fd);
  return place;
}

bool Allowed(int folder, const char* name, int mode) { return ::faccessat(folder, name, mode, AT_EACCESS) == 0; }

// The mount a file lies on: a bind-mounted single file has its own, on the
// same device as its folder.
std::uint64_t MountOf(int folder, const char* name) {
  struct statx st {};
  if (::statx(folder, name, 0, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return 0;
  return st.stx_mnt_id;
}

// Whether a new file renamed onto the name would be refused, or would not
// be seen by every name of the file: then the file itself is rewritten.
bool NeedsInPlace(const OutputPlace& place, const struct stat& file) {
  const int folder = place.folder.Get();
  struct stat dir {};
  if (::fstat(folder, &dir) != 0) Fail(errno, FileOp::Create, where::CreateOutput);
  const uid_t self = ::geteuid();
  const bool stickyOfOthers = (dir.st_mode & S_ISVTX) != 0 && self != 0 && self != dir.st_uid && self != file.st_uid;
  return file.st_nlink > 1                                  // every name must see the result
         || !Allowed(folder, ".", W_OK | X_OK)              // the folder takes no new file
         || stickyOfOthers                                  // nor lets us rename onto it
         || file.st_dev != dir.st_dev                       // another file system
         || MountOf(folder, place.name.c_str()) != MountOf(folder, ".");  // a mount of its own
}

std::unique_ptr<OutputWay> ForExistingFile(OutputPlace place) {
  const char* name = place.name.c_str();
  const int folder = place.folder.Get();
  struct stat st {};
  if (::fstatat(folder, name, &st, 0) != 0) Fail(errno, FileOp::Create, where::CreateOutput);
  // The existing file must be writable to us, as it had to be when it was
  // rewritten in place: replacing it by a rename would bypass its read-only
  // protection.
  if (!Allowed(folder, name, W_OK)) Fail(errno, FileOp::Create, where::CreateOutput);

  if (NeedsInPlace(place, st)) {
    // Its old content must be readable, to be put back on a failure.
    if (!Allowed(folder, name, R_OK)) Fail(errno, FileOp::Create, where::CreateOutput);
    if (WriteWouldDropSetId(st)) Fail(EPERM, FileOp::Create, where::CreateOutput);
    return InPlaceOutput(std::move(place));
  }

  // Opened for reading only, so that nothing sees a write to it before the
  // result is complete; without read permission, O_PATH still reaches its
  // metadata.
  int fd;
  while ((fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == EINTR) ActOnInterrupt();
  if (fd < 0 && errno == EACCES) fd = ::openat(folder, name, O_PATH | O_CLOEXEC);
  if (fd < 0) Fail(errno, FileOp::Create, where::CreateOutput);
  const Descriptor existing(fd);
  FileMetadata keep = ReadMetadata(fd, where::CreateOutput);
  return ReplaceOutput(std::move(place), std::move(keep));
}

}  // namespace

OutputFile OutputFile::Create(const std::string& name) {
  const Destination to = FollowLinks(name);
  // /dev/stdout and its kind name the descriptor as the shell opened it,
  // not the file it has open: `>> log.txt` asks for the result to be added.
  if (to.descriptor >= 0) return OutputFile(DescriptorOutput(to.descriptor));
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
    if (name.ends_with('/')) Fail(EISDIR, FileOp::Create, where::CreateOutput);
    // A symbolic link at the name stays a link: the file it points to is made.
    return OutputFile(ReplaceOutput(OpenPlace(to.path), std::nullopt));
  }
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, FileOp::Create, where::CreateOutput);
  if (!S_ISREG(st.st_mode)) return OutputFile(DirectOutput(name));
  return OutputFile(ForExistingFile(OpenPlace(to.path)));
}

OutputFile::OutputFile(std::unique_ptr<OutputWay> way) : way_(std::move(way)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::Commit() { way_->Commit(text_); }

}  // namespace kavrin
