// Files on this host: POSIX files, their errors mapped onto the run-time
// error numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/fatal_error.h"

namespace kavrin {

// Which kind of operation failed; the same host error can mean different
// things (a missing name is "file not found" when reading, "path not found"
// when creating, since only the folder can be missing then).
enum class FileOp { OpenRead, Create, Read, Write, Close };

// The run-time error number for the host error `err` during `op`.
int ErrorNumberFor(int err, FileOp op);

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
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_;
};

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

// The reduced point file. Its name is only ever given a complete result:
// Create makes a new temporary file beside it, the run's text is collected
// and Commit writes, syncs and renames it onto the name. Until Commit has
// succeeded the name holds what it held before, and the destructor removes
// the temporary file, so every way out of the run (an error, a break)
// leaves nothing behind.
//
// A symbolic link at the name stays a link; the file it points to is
// replaced. A name that is not a regular file (a device, a named pipe) is
// opened and written directly. Where the folder takes no new file but the
// existing output is writable, that file is rewritten in place at Commit.
class OutputFile : public OutputText {
 public:
  static OutputFile Create(const std::string& name);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() override;

  void Write(std::string_view text) override { text_ += text; }
  void Commit();

 private:
  enum class Mode { Replace, InPlace, Direct };
  OutputFile(Mode mode, int fd, std::string target, std::string temporary)
      : mode_(mode), fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)) {}

  Mode mode_;
  int fd_;
  std::string target_;
  std::string temporary_;  // empty unless mode_ == Replace
  std::string text_;
};

}  // namespace kavrin
