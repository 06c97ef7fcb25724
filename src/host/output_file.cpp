// The reduced point file, and the one place where the way of writing it is
// chosen: from what the output name is, by checks that change nothing, before
// the pass. The ways themselves are in output_ways.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/files.h"
#include "host/output_ways.h"

namespace kavrin {

namespace {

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
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, FileOp::Create, where::CreateOutput);
    if (name.ends_with('/')) Fail(EISDIR, FileOp::Create, where::CreateOutput);
    // A symbolic link at the name stays a link: the file it points to is made.
    return OutputFile(ReplaceOutput(OpenPlace(FollowLinks(name)), std::nullopt));
  }
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, FileOp::Create, where::CreateOutput);
  if (!S_ISREG(st.st_mode)) return OutputFile(DirectOutput(name));
  return OutputFile(ForExistingFile(OpenPlace(FollowLinks(name))));
}

OutputFile::OutputFile(std::unique_ptr<OutputWay> way) : way_(std::move(way)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::Commit() { way_->Commit(text_); }

}  // namespace kavrin
