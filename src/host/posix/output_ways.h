// The ways of writing the reduced point file, chosen in OutputFile::Create
// (output_file.cpp) from the file the output name leads to:
//
//   replace   a new file in the output's folder, renamed onto the name when
//             complete (replace_output.cpp): the name holds the old content
//             or the new, never a mixture;
//   in place  the existing file itself rewritten (in_place_output.cpp):
//             where a new file cannot take the name's place;
//   direct    devices and pipes, written as they are, and the names of our
//             own descriptors (/dev/stdout), written through the descriptor
//             (direct_output.cpp).
//
// The kernel resolves the name once, into a descriptor of the file it leads
// to (HeldFile); every way writes that file, through the descriptor or a
// reopen of it, or replaces the name that file has in its own folder. No
// name is opened a second time, so nobody can swap the name for another
// file between the choice and the write.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/file_calls.h"
#include "host/posix/metadata_copy.h"

namespace kavrin {

class OutputWay {
 public:
  virtual ~OutputWay() = default;
  // Puts the whole result at the name; throws FatalError when it cannot.
  virtual void Commit(std::string_view text) = 0;
};

// A folder, opened, and a name in it: every name is built relative to the
// folder, so that no path grows beyond what the system accepts for the
// output name itself.
struct OutputPlace {
  Descriptor folder;
  bool folderSyncs = false;  // opened for reading, so that it can be synced
  std::string name;
};

// The file the output name leads to, as the kernel found it: a descriptor
// that reads and writes nothing (O_PATH), and what it was when found.
struct HeldFile {
  Descriptor path;
  struct stat st {};
};

// A new output at `place`, or the existing file `file` (found at `place`)
// replaced, the new file getting `keep`; should the rename be refused at the
// end, `file` is rewritten in place instead.
std::unique_ptr<OutputWay> NewOutput(OutputPlace place);
std::unique_ptr<OutputWay> ReplaceOutput(OutputPlace place, HeldFile file, FileMetadata keep);
// `at` is the file's own folder and its name there, where it was found so,
// or empty; only a host without /proc needs it (Reopen).
std::unique_ptr<OutputWay> InPlaceOutput(HeldFile file, std::optional<OutputPlace> at);
std::unique_ptr<OutputWay> DirectOutput(const HeldFile& file, const OutputPlace* at);
std::unique_ptr<OutputWay> DescriptorOutput(int fd);

// The in-place rewrite itself, also for a replacement whose rename the
// system refused at the end of the run.
void RewriteInPlace(const HeldFile& file, const OutputPlace* at, std::string_view text);

// A new descriptor of the held file, opened with `flags` through the
// system's link to the descriptor itself (/proc/self/fd/N) and checked to be
// the same file; a break ends a wait for it (a pipe nobody reads, a lease
// held). Without /proc, the name `at` is opened again, without following a
// link, and checked the same way before anything is written; the system
// follows no link there, so a swapped name is refused or found out.
Descriptor Reopen(const HeldFile& file, const OutputPlace* at, int flags);
// The same, but an open that fails gives a closed descriptor, errno set.
Descriptor TryReopen(const HeldFile& file, const OutputPlace* at, int flags);

// Whether our write to the file would clear set-id bits that we could not
// set again: a write by anyone without privilege clears them, and only the
// owner may set them.
bool WriteWouldDropSetId(const struct stat& file);

}  // namespace kavrin
