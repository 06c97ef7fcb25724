/*
 * Runs the file layer against the real Windows file system. The first tests take the error mapping
 * and the name conversions alone; the FilesTest ones then open, write and commit files in a folder
 * of their own. There Put and Get handle contents through the standard library, so InputFile and
 * OutputFile are checked from outside, but the names still come from Path and Long, which use
 * Narrow, Widen and SystemPath. Output takes Create, Write and Commit in that order.
 */
#include "host/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/windows/file_calls.h"
#include "host/windows/wide_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

struct MappingCase {
  const char* name;
  unsigned long err;
  FileOp op;
  int number;
};

// The operation counts as well as the system's error: ERROR_CRC is 154 from a write but 100 from a
// read. Several errors may share a number, as the sharing and lock violations do with 5.
const MappingCase kMappings[] = {
    {"missing file", ERROR_FILE_NOT_FOUND, FileOp::OpenRead, 2},
    {"missing folder", ERROR_PATH_NOT_FOUND, FileOp::Create, 3},
    {"too many open files", ERROR_TOO_MANY_OPEN_FILES, FileOp::Create, 4},
    {"access denied", ERROR_ACCESS_DENIED, FileOp::Create, 5},
    {"invalid handle", ERROR_INVALID_HANDLE, FileOp::Close, 6},
    {"a name too long", ERROR_FILENAME_EXCED_RANGE, FileOp::Create, 3},
    {"a name the system refuses", ERROR_INVALID_NAME, FileOp::OpenRead, 3},
    {"held open without sharing", ERROR_SHARING_VIOLATION, FileOp::Create, 5},
    {"locked by another program", ERROR_LOCK_VIOLATION, FileOp::Write, 5},
    {"the old file cannot be replaced", ERROR_UNABLE_TO_REMOVE_REPLACED, FileOp::Create, 5},
    {"disk full", ERROR_DISK_FULL, FileOp::Write, 101},
    {"disk full, the other code", ERROR_HANDLE_DISK_FULL, FileOp::Close, 101},
    {"quota", 1295, FileOp::Write, 101},
    {"write-protected", ERROR_WRITE_PROTECT, FileOp::Create, 150},
    {"unknown unit", ERROR_BAD_UNIT, FileOp::Create, 151},
    {"drive not ready", ERROR_NOT_READY, FileOp::Create, 152},
    {"data error", ERROR_CRC, FileOp::Write, 154},
    {"sector not found", ERROR_SECTOR_NOT_FOUND, FileOp::Write, 158},
    {"write fault", ERROR_WRITE_FAULT, FileOp::Write, 160},
    {"read fault", ERROR_READ_FAULT, FileOp::Close, 161},
    {"general failure", ERROR_GEN_FAILURE, FileOp::Create, 162},
    {"a pipe without a reader", ERROR_NO_DATA, FileOp::Write, 160},
    {"any read error", ERROR_CRC, FileOp::Read, 100},
    {"even a missing file while reading", ERROR_FILE_NOT_FOUND, FileOp::Read, 100},
    {"anything else", ERROR_INVALID_PARAMETER, FileOp::Create, 162},
};

TEST(ErrorNumberForTest, MapsTheSystemsErrorsOntoTheRunsNumbers) {
  for (const MappingCase& c : kMappings) EXPECT_EQ(ErrorNumberFor(c.err, c.op), c.number) << c.name;
}

struct LongPathCase {
  const char* name;
  std::wstring full;
  std::wstring path;
};

TEST(LongPathTest, PrefixesAFullPathOnce) {
  const LongPathCase cases[] = {
      {"a drive", L"C:\\data\\out.txt", L"\\\\?\\C:\\data\\out.txt"},
      {"a share", L"\\\\server\\share\\out.txt", L"\\\\?\\UNC\\server\\share\\out.txt"},
      {"already prefixed", L"\\\\?\\C:\\out.txt", L"\\\\?\\C:\\out.txt"},
      {"a device", L"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const LongPathCase& c : cases) EXPECT_EQ(LongPath(c.full), c.path) << c.name;
}

TEST(WideTextTest, NamesGoBothWaysWhole) {
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  const std::string names[] = {"plain.txt", "my points.txt", "Stra\xc3\x9f" "e \xe2\x82\xac.txt",
                               "\xf0\x9f\x97\xba map.txt", ""};
  for (const std::string& name : names) EXPECT_EQ(Narrow(Widen(name)), name) << name;
  EXPECT_EQ(Widen("\xc3\xa4\xe2\x82\xac"), L"\u00e4\u20ac");
  // U+1F5FA less 0x10000 is 0xF5FA: its upper bits 0x3D give 0xD83D, its lower ten bits 0x1FA give
  // 0xDDFA.
  EXPECT_EQ(Widen("\xf0\x9f\x97\xba"), L"\xd83d\xddfa");  // beyond 16 bits: a surrogate pair
}

TEST(SystemPathTest, MakesANameAbsoluteWithEitherSlashAndPrefixed) {
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  const std::wstring here = LongPath(cwd);
  EXPECT_EQ(SystemPath("a/b\\c.txt"), here + L"\\a\\b\\c.txt");
  EXPECT_EQ(SystemPath("a/../c.txt"), here + L"\\c.txt");
  EXPECT_EQ(SystemPath("NUL"), L"\\\\.\\NUL");
  EXPECT_EQ(SystemPath("\\\\?\\C:\\x\\..\\y"), L"\\\\?\\C:\\x\\..\\y") << "taken as the system takes it";
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart that run at the same time in several
    // processes.
    dir_ = fs::temp_directory_path() / ("kavrin-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by a run that never reached TearDown could
    // hold files that upset Names.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // With the system's calls: the C++ library's lose their way beyond 260
  // characters.
  void TearDown() override { RemoveTree(Long(".").wstring()); }


  // The run's name for a file of the folder, in UTF-8.
  std::string Path(const std::string& name) const { return Narrow((dir_ / Widen(name)).wstring()); }
  // The test's own name for it, good beyond 260 characters.
  fs::path Long(const std::string& name) const { return SystemPath(Path(name)); }
  void Put(const std::string& name, const std::string& bytes) const {
    // The unnamed stream closes at the end of this statement, so the file is complete and no
    // longer held open when Put returns. Binary mode keeps \r\n as given.
    std::ofstream(Long(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Long(name), std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
  }
  // Every name in the folder, in UTF-8: shows that no temporary file is left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(Narrow(entry.path().filename().wstring()));
    // The directory iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives the number of the FatalError the action throws, or 0 if it ends normally. Any other
  // exception passes through and fails the test.
  static int ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const FatalError& e) {
      return e.Number();
    }
    return 0;
  }
  void Write(const std::string& name, const std::string& text) const {
    OutputFile file = OutputFile::Create(Path(name));
    file.Write(text);
    file.Commit();
  }

  fs::path dir_;
};

TEST_F(FilesTest, OpeningTheInputFails) {
  Put("here.txt", "1 2 3");
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("missing.txt")); }), 2);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("no-folder/points.txt")); }), 3);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Narrow(dir_.wstring())); }), 5);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("here.txt")); }), 0);
}

TEST_F(FilesTest, ThePointFileIsReadAsItsBytes) {
  // The \x1a is the old end-of-file mark of text files; the bytes behind it must still be read.
  // The 16 bytes fit the buffer of 64, so a single call is expected to bring them all.
  const std::string bytes = "1 2 3\r\n4 5 6\n\x1a\r\n";
  Put("points.txt", bytes);
  InputFile input = InputFile::Open(Path("points.txt"));
  std::string read(64, '\0');
  read.resize(input.ReadSome(read.data(), read.size()));
  EXPECT_EQ(read, bytes);
  char more = 0;
  EXPECT_EQ(input.ReadSome(&more, 1), 0u);
  input.Close();
}

TEST_F(FilesTest, OutputAppearsWholeOnlyAtCommit) {
  OutputFile file = OutputFile::Create(Path("out.txt"));
  file.Write("     0.000     0.000\r\n");
  const std::vector<std::string> meanwhile = Names();
  // Before Commit the folder holds one file under a temporary name, and out.txt does not exist
  // yet.
  EXPECT_EQ(meanwhile.size(), 1u);
  for (const std::string& name : meanwhile) EXPECT_TRUE(name.starts_with(".kavrin-")) << name;
  file.Commit();
  EXPECT_EQ(Get("out.txt"), "     0.000     0.000\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, WithoutCommitTheOutputNameKeepsWhatItHeld) {
  Put("out.txt", "before");
  {
    // The block ends the file's life without a Commit: the destructor has to remove the temporary
    // file and leave out.txt alone.
    OutputFile file = OutputFile::Create(Path("out.txt"));
    file.Write("after");
  }
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
  { OutputFile file = OutputFile::Create(Path("new.txt")); }
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, AnExistingOutputKeepsItsAttributes) {
  Put("out.txt", "before");
  ASSERT_TRUE(::SetFileAttributesW((dir_ / "out.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  Write("out.txt", "after");
  EXPECT_EQ(Get("out.txt"), "after");
  // The hidden attribute was set on the old file, so it survives only if Commit carries it over to
  // the new content.
  EXPECT_NE(::GetFileAttributesW((dir_ / "out.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(FilesTest, AReadOnlyOutputIsError5AndUntouched) {
  Put("out.txt", "before");
  ASSERT_TRUE(::SetFileAttributesW((dir_ / "out.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ErrorOf([&] { Write("out.txt", "after"); }), 5);
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, AHardLinkedOutputIsRewrittenInPlaceSoThatEveryNameSeesIt) {
  // At 32 characters the old content is longer than "after", so a rewrite in place that did not
  // cut the file would leave a tail. Putting a new file under out.txt instead would leave the
  // other name with the old content.
  Put("out.txt", "a longer content than the result");
  ASSERT_TRUE(::CreateHardLinkW((dir_ / "other name.txt").c_str(), (dir_ / "out.txt").c_str(), nullptr));
  Write("out.txt", "after");
  EXPECT_EQ(Get("out.txt"), "after");
  EXPECT_EQ(Get("other name.txt"), "after");
  EXPECT_EQ(Names(), (std::vector<std::string>{"other name.txt", "out.txt"}));
}

// Blanks, letters beyond ASCII, either slash, a path beyond 260 characters.
TEST_F(FilesTest, AnyNameWindowsTakesWorks) {
  // Three folder names of 100 characters and two separators make 302, past the 260 limit, while
  // each name alone stays within what a file system takes. The mixed slashes are on purpose.
  const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "\\" + std::string(100, 'c');
  fs::create_directories(Long(deep));
  const std::string names[] = {"my output.txt", "Stra\xc3\x9f" "e \xe2\x82\xac.txt", "\xf0\x9f\x97\xba.txt",
                               deep + "/out.txt"};
  for (const std::string& name : names) {
    ASSERT_GT(Path(name).size(), 0u);
    // Each file holds its own name, so content that landed under a wrong name would show.
    Write(name, name);
    EXPECT_EQ(Get(name), name) << name;
    InputFile input = InputFile::Open(Path(name));
    std::string read(1024, '\0');
    read.resize(input.ReadSome(read.data(), read.size()));
    EXPECT_EQ(read, name);
  }
  EXPECT_GT(Path(deep + "/out.txt").size(), 300u);
}

TEST_F(FilesTest, ADeviceIsWrittenDirectly) {
  Write("NUL", "Ende\r\n");
  Write(Path("NUL"), "Ende\r\n");  // the device in every folder, as the system has it
  // A device has no temporary file and no commit by renaming, so nothing may appear in the folder.
  EXPECT_TRUE(Names().empty());
}

TEST_F(FilesTest, CreatingTheOutputFails) {
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("no-folder/out.txt")); }), 3);
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("sub")); }), 5);
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("sub/")); }), 5);
  // A slash at the end names a folder even where none exists, so this is 5 like an existing
  // folder, not the 3 of a missing one. All four cases fail in Create, before anything is written.
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("new-folder/")); }), 5);
}

}  // namespace
}  // namespace kavrin
