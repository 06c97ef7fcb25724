// Files: the point file read, the reduced point file written. The host room
// (posix/, windows/) implements InputFile and OutputFile and maps its own
// errors onto the run-time error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "points/fatal_error.h"

namespace kavrin {

// Which kind of operation failed; the same host error can mean different
// things (a missing name is "file not found" when reading, "path not found"
// when creating, since only the folder can be missing then).
enum class FileOp { OpenRead, Create, Read, Write, Close };

// Bytes from a point file. ReadSome gives 0 only at the physical end.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual std::size_t ReadSome(char* buffer, std::size_t size) = 0;
};

class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : rest_(bytes) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override;

 private:
  std::string_view rest_;
};

class InputFile : public ByteReader {
 public:
  // Fails with 2, 3, 4 or 5 (a directory, no read permission).
  static InputFile Open(const std::string& name);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile() override;

  // A read error of the host stops the run with error 100.
  std::size_t ReadSome(char* buffer, std::size_t size) override;
  void Close();

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  // The host's handle of the open file (a descriptor, a HANDLE); -1 once
  // closed.
  std::intptr_t handle_;
};

// The whole of a file, for the companions that take a file at once. False,
// with the host's words for why in `reason`, when it cannot be read (a
// folder cannot either).
bool ReadWholeFile(const std::string& name, std::string& bytes, std::string& reason);

// Where the lines of the reduced point file go.
class OutputText {
 public:
  virtual ~OutputText() = default;
  virtual void Write(std::string_view text) = 0;
};

class MemoryOutput : public OutputText {
 public:
  void Write(std::string_view text) override { bytes += text; }
  std::string bytes;
};

class OutputWay;

// The reduced point file. Its name is only ever given a complete result, or
// rewritten in place as safely as a rewrite can be where no new file can take
// its place: Create chooses the way of writing from what the name is, the
// run's text is collected, and Commit puts it at the name. Until Commit has
// succeeded the name holds what it held before, and every way out of the run
// (an error, a break, an ending signal) leaves nothing behind.
//
// A symbolic link at the name stays a link; the file it points to gets the
// result. A name that is not a regular file (a device, a named pipe) is
// opened and written directly; a name of one of our own descriptors
// (/dev/stdout, /dev/fd/N, or a link to one) is written to that descriptor.
// The ways of writing are the host room's (OutputWay).
class OutputFile : public OutputText {
 public:
  static OutputFile Create(const std::string& name);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() override;

  void Write(std::string_view text) override { text_ += text; }
  void Commit();

 private:
  explicit OutputFile(std::unique_ptr<OutputWay> way);

  std::unique_ptr<OutputWay> way_;
  std::string text_;
};

}  // namespace kavrin
