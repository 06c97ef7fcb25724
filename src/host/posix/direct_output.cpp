// Devices and pipes: written as they are, since a rename would put a
// regular file in their place and a rewrite cannot read them back. And the
// names of our own descriptors, written through the descriptor itself.
#include <fcntl.h>

#include <cerrno>

#include "host/posix/output_ways.h"

namespace kavrin {

namespace {

class DirectWrite : public OutputWay {
 public:
  explicit DirectWrite(Descriptor file) : file_(std::move(file)) {}
  void Commit(std::string_view text) override {
    WriteAll(file_.Get(), text);
    if (const int err = file_.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
  }

 private:
  Descriptor file_;
};

}  // namespace

std::unique_ptr<OutputWay> DirectOutput(const HeldFile& file, const OutputPlace* at) {
  // Opened when the run starts, as a reader of a pipe waits for a writer;
  // there is nothing to truncate in a device or a pipe.
  return std::make_unique<DirectWrite>(Reopen(file, at, O_WRONLY));
}

std::unique_ptr<OutputWay> DescriptorOutput(int fd) {
  // A copy shares the descriptor's open file: its append mode and its
  // offset, and nothing is truncated.
  Descriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.IsOpen()) Fail(errno, FileOp::Create, where::CreateOutput);
  const int flags = ::fcntl(copy.Get(), F_GETFL);
  if (flags < 0) Fail(errno, FileOp::Create, where::CreateOutput);
  // Open for reading only, every write would fail so: found before the pass.
  if ((flags & O_ACCMODE) == O_RDONLY) Fail(EBADF, FileOp::Create, where::CreateOutput);
  return std::make_unique<DirectWrite>(std::move(copy));
}

}  // namespace kavrin
