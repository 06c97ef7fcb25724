// The ways of writing the reduced point file, chosen in OutputFile::Create
// (output_file.cpp) from what the output name is:
//
//   replace   a new file in the output's folder, renamed onto the name when
//             complete (replace_output.cpp): the name holds the old content
//             or the new, never a mixture;
//   in place  the existing file itself rewritten (in_place_output.cpp):
//             where a new file cannot take the name's place;
//   direct    devices and pipes, written as they are, and the names of our
//             own descriptors (/dev/stdout), written through the descriptor
//             (direct_output.cpp).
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

// The output's folder, opened, and the file's name in it: every name is
// built relative to the folder, so that no path grows beyond what the
// system accepts for the output name itself.
struct OutputPlace {
  Descriptor folder;
  bool folderSyncs = false;  // opened for reading, so that it can be synced
  std::string name;
};

// `keep` holds the existing file's metadata, for the replacement to get.
std::unique_ptr<OutputWay> ReplaceOutput(OutputPlace place, std::optional<FileMetadata> keep);
std::unique_ptr<OutputWay> InPlaceOutput(OutputPlace place);
std::unique_ptr<OutputWay> DirectOutput(const std::string& name);
std::unique_ptr<OutputWay> DescriptorOutput(int fd);

// The in-place rewrite itself, also for a replacement whose rename the
// system refused at the end of the run.
void RewriteInPlace(const OutputPlace& place, std::string_view text);

// Whether our write to the file would clear set-id bits that we could not
// set again: a write by anyone without privilege clears them, and only the
// owner may set them.
bool WriteWouldDropSetId(const struct stat& file);

}  // namespace kavrin
