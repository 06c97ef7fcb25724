#include "host/posix/metadata_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/posix/file_calls.h"

namespace kavrin {

namespace {

[[noreturn]] void FailCopy(int err, Location at = where::ReplaceOutput) {
  // A file system that stores no attributes cannot keep the ones we copy.
  Fail(err == ENOTSUP ? EPERM : err, FileOp::Write, at);
}

// A file we may not read is held O_PATH, through which the attribute calls
// on the descriptor fail with EBADF; its /proc name still reaches them.
// The attribute names, each ended by a NUL, as the system lists them.
std::string ListNames(int fd, Location at) {
  for (std::size_t size = 256;; size *= 2) {
    std::string names(size, '\0');
    ssize_t n = ::flistxattr(fd, names.data(), size);
    if (n < 0 && errno == EBADF) n = ::listxattr(SelfName(fd).c_str(), names.data(), size);
    if (n >= 0) return names.substr(0, static_cast<std::size_t>(n));
    if (errno == ENOTSUP) return {};
    if (errno != ERANGE) FailCopy(errno, at);
  }
}

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> list;
  for (std::size_t begin = 0; begin < names.size();) {
    const std::size_t end = names.find('\0', begin);
    list.push_back(names.substr(begin, end - begin));
    begin = end + 1;
  }
  return list;
}

// False when the file has no such attribute (any more).
bool ReadValue(int fd, const std::string& name, std::string& value, Location at) {
  for (std::size_t size = 256;; size *= 2) {
    value.assign(size, '\0');
    ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), size);
    if (n < 0 && errno == EBADF) n = ::getxattr(SelfName(fd).c_str(), name.c_str(), value.data(), size);
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (errno == ENODATA) return false;
    if (errno != ERANGE) FailCopy(errno, at);
  }
}

struct stat StatOf(int fd, Location at = where::ReplaceOutput) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailCopy(errno, at);
  return st;
}

void ApplyOwner(int fd, const FileMetadata& wanted) {
  const struct stat st = StatOf(fd);
  if (st.st_uid == wanted.owner && st.st_gid == wanted.group) return;
  if (::fchown(fd, wanted.owner, wanted.group) == 0) return;
  if (errno != EPERM || ::geteuid() == 0) FailCopy(errno);
  // Unprivileged: the file stays ours, in the old group where we are in it.
  if (::fchown(fd, static_cast<uid_t>(-1), wanted.group) != 0 && errno != EPERM) FailCopy(errno);
}

void ApplyAttributes(int fd, const FileMetadata& wanted) {
  for (const std::string& name : Split(ListNames(fd, where::ReplaceOutput))) {
    const bool kept = std::any_of(wanted.attributes.begin(), wanted.attributes.end(),
                                  [&](const auto& attribute) { return attribute.first == name; });
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) FailCopy(errno);
  }
  std::string value;
  for (const auto& [name, wantedValue] : wanted.attributes) {
    if (ReadValue(fd, name, value, where::ReplaceOutput) && value == wantedValue) continue;
    if (::fsetxattr(fd, name.c_str(), wantedValue.data(), wantedValue.size(), 0) != 0) FailCopy(errno);
  }
}

}  // namespace

FileMetadata ReadMetadata(int fd, Location at) {
  const struct stat st = StatOf(fd, at);
  FileMetadata metadata{st.st_mode & 07777, st.st_uid, st.st_gid, {}};
  std::string value;
  for (const std::string& name : Split(ListNames(fd, at))) {
    if (ReadValue(fd, name, value, at)) metadata.attributes.emplace_back(name, value);
  }
  return metadata;
}

void ApplyMetadata(int fd, const FileMetadata& wanted) {
  // The owner first, as a change of owner clears the set-id bits; the mode
  // last, as setting an ACL rewrites the group bits.
  ApplyOwner(fd, wanted);
  ApplyAttributes(fd, wanted);
  if ((StatOf(fd).st_mode & 07777) != wanted.mode && ::fchmod(fd, wanted.mode) != 0) FailCopy(errno);
  // The system may clear a set-id bit without an error (setgid for a group
  // we are not in): that is a change too.
  if ((StatOf(fd).st_mode & 07777) != wanted.mode) FailCopy(EPERM);
}

}  // namespace kavrin
