// Devices and pipes: written as they are, since a rename would put a
// regular file in their place and a rewrite cannot read them back.
#include <fcntl.h>

#include <cerrno>

#include "host/output_ways.h"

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

std::unique_ptr<OutputWay> DirectOutput(const std::string& name) {
  // Opened when the run starts, as a reader of a pipe waits for a writer.
  const int fd = OpenRetrying(name.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) Fail(errno, FileOp::Create, where::CreateOutput);
  return std::make_unique<DirectWrite>(Descriptor(fd));
}

}  // namespace kavrin
