// The reduced point file on this host, and the one place where the way of
// writing it is chosen: from what the output name is, by checks that change
// nothing, before the pass.
//
//   replace   a new file beside the output, open for deletion until the
//             result is complete, then put in place by ReplaceFileW (which
//             gives it the old file's attributes, ACL and streams) or, for
//             a new output, by MoveFileExW with MOVEFILE_WRITE_THROUGH: the
//             name holds the old content or the new, never a mixture;
//   in place  the existing file itself rewritten: a file with more names
//             than one, so that every name sees the result, or one in a
//             folder that takes no new file;
//   direct    devices (NUL, CON, COM1) and pipes, written as they are.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/files.h"
#include "host/windows/console_events.h"
#include "host/windows/file_calls.h"
#include "host/windows/wide_text.h"

namespace kavrin {

class OutputWay {
 public:
  virtual ~OutputWay() = default;
  // Puts the whole result at the name; throws FatalError when it cannot.
  virtual void Commit(std::string_view text) = 0;
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What of an existing output's attributes its replacement gets (read-only
// it cannot be: such an output is refused).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ".kavrin-" and six letters or digits; a name that is taken is drawn again.
std::wstring NewTemporaryName() {
  static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t drawn = 0;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t noise = static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ULL ^
                        std::uint64_t{::GetCurrentProcessId()} << 32 ^ ++drawn * 0xBF58476D1CE4E5B9ULL;
  std::wstring name = L".kavrin-";
  for (int i = 0; i < 6; ++i, noise /= sizeof kLetters / sizeof *kLetters - 1) {
    name += kLetters[noise % (sizeof kLetters / sizeof *kLetters - 1)];
  }
  return name;
}

bool SetDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

class ReplacedOutput : public OutputWay {
 public:
  // The temporary file made and open; `keep` the attributes of the existing
  // output, none for a new one.
  ReplacedOutput(std::wstring target, std::wstring temporary, Handle file, bool named, std::optional<DWORD> keep)
      : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)), named_(named),
        keep_(keep) {}
  ~ReplacedOutput() override {
    // Open for deletion, the file goes with its handle; a named one (the
    // system took no deletion, or the step that gives it the name failed)
    // is removed.
    file_.Close();
    if (named_) ::DeleteFileW(temporary_.c_str());
  }

  void Commit(std::string_view text) override {
    WriteAll(file_.Get(), text);
    // ReplaceFileW gives the replacement the old file's attributes too, but
    // not every system that offers it does (wine's does not).
    if (keep_) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = *keep_ & kKeptAttributes;
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      if (!::SetFileInformationByHandle(file_.Get(), FileBasicInfo, &basic, sizeof basic)) {
        FailLast(FileOp::Write, where::ReplaceOutput);
      }
    }
    // The data must be on the disk before the name points at it, or a crash
    // could leave the name on an empty or cut file.
    if (!::FlushFileBuffers(file_.Get())) FailLast(FileOp::Write, where::WriteOutput);
    // The temporary file keeps its name only from here to the replacement,
    // and no ending event cuts in between.
    const UncutStep step;
    if (!named_) {
      if (!SetDeletion(file_.Get(), false)) FailLast(FileOp::Write, where::ReplaceOutput);
      named_ = true;
    }
    if (const DWORD err = file_.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
    BOOL done = FALSE;
    if (keep_) {
      done = ::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
    }
    // A new output, or one removed since the run began: the temporary file
    // takes the name.
    if (!keep_ || (!done && ::GetLastError() == ERROR_FILE_NOT_FOUND)) {
      done = ::MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!done) FailLast(FileOp::Create, where::ReplaceOutput);  // the destructor removes the temporary name
    named_ = false;
  }

 private:
  std::wstring target_;
  std::wstring temporary_;
  Handle file_;
  bool named_;
  std::optional<DWORD> keep_;
};

// Not atomic, but as safe as a rewrite can be: the old content is kept in
// memory first; the new content is written, cut to length and flushed; on
// any error the old content is written back before the error is reported.
// The file is locked while it is rewritten, so that concurrent runs on it
// take turns and a reader that reads meanwhile is refused rather than shown
// a mixture; an ending event waits until the rewrite is done.
class InPlaceRewrite : public OutputWay {
 public:
  explicit InPlaceRewrite(std::wstring target) : target_(std::move(target)) {}

  void Commit(std::string_view text) override {
    // Opened for writing only now, at the end of the run.
    const Handle file(::CreateFileW(target_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file.IsOpen()) FailLast(FileOp::Create, where::CreateOutput);
    TakeTurn(file.Get());
    {
      const UncutStep step;
      const std::string old = WholeContent(file.Get());
      try {
        PutContent(file.Get(), text);
      } catch (...) {
        // An error, or a break that cancelled a write that waited.
        try {
          PutContent(file.Get(), old);
        } catch (...) {
          // Best effort: what made it necessary is what is reported.
        }
        throw;
      }
    }
    // Closing drops the lock.
  }

 private:
  // Waits for the other runs on this file; Ctrl-C still ends the wait.
  static void TakeTurn(HANDLE file) {
    for (;;) {
      OVERLAPPED whole{};
      if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return;
      const DWORD err = ::GetLastError();
      if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) Fail(err, FileOp::Write, where::WriteOutput);
      ActOnBreak();
      ::Sleep(10);
    }
  }

  static void Seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) FailLast(FileOp::Write, where::WriteOutput);
  }

  static std::string WholeContent(HANDLE file) {
    Seek(file, 0);
    std::string content;
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) FailLast(FileOp::Write, where::WriteOutput);
      if (n == 0) return content;
      content.append(buffer, n);
    }
  }

  static void PutContent(HANDLE file, std::string_view content) {
    Seek(file, 0);
    WriteAll(file, content);
    if (!::SetEndOfFile(file) || !::FlushFileBuffers(file)) FailLast(FileOp::Write, where::WriteOutput);
  }

  std::wstring target_;
};

// Devices and pipes: written as they are, since a replacement would put a
// file in their place and a rewrite cannot read them back.
class DirectWrite : public OutputWay {
 public:
  explicit DirectWrite(Handle file) : file_(std::move(file)) {}
  void Commit(std::string_view text) override {
    WriteAll(file_.Get(), text);
    if (const DWORD err = file_.Close(); err != 0) Fail(err, FileOp::Close, where::CloseOutput);
  }

 private:
  Handle file_;
};

std::unique_ptr<OutputWay> DirectOutput(const std::wstring& path) {
  // Opened when the run starts, as a reader of a pipe waits for a writer.
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr));
  if (!file.IsOpen()) FailLast(FileOp::Create, where::CreateOutput);
  return std::make_unique<DirectWrite>(std::move(file));
}

// The replacement's temporary file, made now in the output's folder; where
// the folder takes no new file, an existing output is rewritten in place.
std::unique_ptr<OutputWay> ReplaceOrRewrite(const std::wstring& target, std::optional<DWORD> keep) {
  const std::wstring folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = folder + L"\\" + NewTemporaryName();
    // Shared with nobody: no other program sees the result before it is
    // complete and in place.
    Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (file.IsOpen()) {
      // Open for deletion until the result is complete: no end of the run,
      // not even one the program cannot see coming, then leaves it behind.
      const bool named = !SetDeletion(file.Get(), true);
      return std::make_unique<ReplacedOutput>(target, std::move(temporary), std::move(file), named, keep);
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_ACCESS_DENIED && keep) return std::make_unique<InPlaceRewrite>(target);
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) Fail(err, FileOp::Create, where::CreateOutput);
  }
  Fail(ERROR_FILE_EXISTS, FileOp::Create, where::CreateOutput);
}

// The path of the file an open handle holds: where a link at the name
// leads. The name itself where the system cannot tell.
std::wstring FinalPath(HANDLE file, const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n == 0) return name;
    if (n < path.size()) {
      path.resize(n);
      return LongPath(path);
    }
    path.resize(n);
  }
}

}  // namespace

OutputFile OutputFile::Create(const std::string& name) {
  const std::wstring path = SystemPath(name);
  if (path.empty()) FailLast(FileOp::Create, where::CreateOutput);
  // A device as the system names it: NUL, CON, COM1, a pipe (\\.\pipe\...).
  if (path.starts_with(L"\\\\.\\")) return OutputFile(DirectOutput(path));

  // Only looked at: opened for its attributes, which no program's sharing
  // refuses.
  Handle existing(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!existing.IsOpen()) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) Fail(err, FileOp::Create, where::CreateOutput);  // 3: a folder is missing
    // A name that ends in a separator can only be a folder.
    if (path.ends_with(L'\\')) Fail(ERROR_ACCESS_DENIED, FileOp::Create, where::CreateOutput);
    return OutputFile(ReplaceOrRewrite(path, std::nullopt));
  }
  if (::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
    existing.Close();
    return OutputFile(DirectOutput(path));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(existing.Get(), &info)) FailLast(FileOp::Create, where::CreateOutput);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(ERROR_ACCESS_DENIED, FileOp::Create, where::CreateOutput);
  // A symbolic link at the name stays a link: the file it leads to gets the
  // result.
  const std::wstring target = FinalPath(existing.Get(), path);
  existing.Close();
  // A read-only file is not replaced either: that would bypass its
  // protection.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(ERROR_ACCESS_DENIED, FileOp::Create, where::CreateOutput);
  // Writable to us, and not held open by a program that shares it with no
  // writer (error 5, as the system's sharing violation is). Opened for
  // writing but not written, and closed at once.
  if (!Handle(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)).IsOpen()) {
    FailLast(FileOp::Create, where::CreateOutput);
  }
  if (info.nNumberOfLinks > 1) return OutputFile(std::make_unique<InPlaceRewrite>(target));
  return OutputFile(ReplaceOrRewrite(target, info.dwFileAttributes));
}

OutputFile::OutputFile(std::unique_ptr<OutputWay> way) : way_(std::move(way)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::Commit() { way_->Commit(text_); }

}  // namespace kavrin
