// What an output file is besides its bytes: permission bits (set-id bits
// included), owner and group, and every extended attribute (ACLs are the
// system.posix_acl_* ones). A replacement gets the existing file's, and an
// in-place rewrite gets back what the kernel takes away on a write (the
// set-id bits, a file capability).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "points/fatal_error.h"

namespace kavrin {

struct FileMetadata {
  mode_t mode = 0;  // the permission bits, 07777
  uid_t owner = 0;
  gid_t group = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // name, value
};

// Fails with error 5 at `at` when an attribute cannot be read: a copy
// without it would change the file silently.
FileMetadata ReadMetadata(int fd, Location at);

// Makes the file's metadata `wanted`, touching only what differs. Only a
// privileged run can give a file to another owner; an unprivileged run
// keeps the group where it may. Any other difference that cannot be made
// good (a set-id bit the system clears, an attribute it refuses) fails with
// error 5 at the location of putting the output in place.
void ApplyMetadata(int fd, const FileMetadata& wanted);

}  // namespace kavrin
