/*
 * Checks which error number a host error turns into, and what reading and writing leave on the
 * disk. A table covers ErrorNumberFor by itself; the other tests use InputFile and OutputFile on
 * real files, mostly in a folder made before each test and removed after it. An output goes
 * through Create, Write and Commit, and the tests look at the folder between and after these
 * steps, because the output name may change at Commit and no sooner. Failures arrive as a
 * FatalError, whose number is compared.
 */
#include "host/files.h"
#include "host/posix/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavrin {
namespace {

namespace fs = std::filesystem;

struct MappingCase {
  const char* name;
  int err;
  FileOp op;
  int number;
};

// The operation counts as much as the errno: ENOENT is 2 when reading but 3 when creating, EIO is
// 160 on a write but 100 on a read. EINVAL shows both fallbacks, 100 for a read and 162 for a
// create.
const MappingCase kMappings[] = {
    {"missing file when reading", ENOENT, FileOp::OpenRead, 2},
    {"missing folder when creating", ENOENT, FileOp::Create, 3},
    {"a path through a file", ENOTDIR, FileOp::OpenRead, 3},
    {"too many open files", EMFILE, FileOp::Create, 4},
    {"too many open files in the system", ENFILE, FileOp::OpenRead, 4},
    {"no permission", EACCES, FileOp::Create, 5},
    {"not permitted", EPERM, FileOp::Create, 5},
    {"a directory", EISDIR, FileOp::Create, 5},
    {"bad handle", EBADF, FileOp::Close, 6},
    {"disk full", ENOSPC, FileOp::Write, 101},
    {"file size limit", EFBIG, FileOp::Write, 101},
    {"quota", EDQUOT, FileOp::Close, 101},
    {"read-only file system", EROFS, FileOp::Create, 150},
    {"no device", ENXIO, FileOp::Create, 152},
    {"write fault", EIO, FileOp::Write, 160},
    {"a pipe without a reader", EPIPE, FileOp::Write, 160},
    {"any read error", EIO, FileOp::Read, 100},
    {"even an odd read error", EINVAL, FileOp::Read, 100},
    {"anything else", EINVAL, FileOp::Create, 162},
};

TEST(ErrorNumberForTest, MapsHostErrors) {
  for (const MappingCase& c : kMappings) EXPECT_EQ(ErrorNumberFor(c.err, c.op), c.number) << c.name;
}

class FilesTest : public ::testing::Test {
 protected:
  // ASSERT_NE returns from the function it stands in, which must therefore be void; that works in
  // SetUp but not in a constructor.
  void SetUp() override {
    char name[] = "/tmp/kavrin-files-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    // A folder its owner can't write to can't be emptied, so the owner's rights are given back
    // first.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A file that can't be opened gives an empty string, the same as an empty file.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every name in the folder: shows that no temporary file is left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives the number of the FatalError, or 0 if nothing was thrown. Another kind of exception
  // passes through and fails the test.
  static int ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const FatalError& e) {
      return e.Number();
    }
    return 0;
  }

  fs::path dir_;
};

TEST_F(FilesTest, OpeningTheInputFails) {
  // An existing file serves twice: as the input that opens, and in "here.txt/points.txt" as a file
  // standing where a folder should be, which is 3 like a missing folder.
  Put(Path("here.txt"), "1 2 3");
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("missing.txt")); }), 2);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("no-folder/points.txt")); }), 3);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("here.txt/points.txt")); }), 3);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(dir_.string()); }), 5);
  EXPECT_EQ(ErrorOf([&] { InputFile::Open(Path("here.txt")); }), 0);
}

TEST_F(FilesTest, AReadErrorOfTheHostIs100) {
  // Reading offset 0 of the own address space fails with EIO.
  InputFile input = InputFile::Open("/proc/self/mem");
  char buffer[16];
  try {
    input.ReadSome(buffer, sizeof buffer);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.Number(), 100);
  }
}

TEST_F(FilesTest, OutputAppearsWholeOnlyAtCommit) {
  const std::string out = Path("out.txt");
  OutputFile file = OutputFile::Create(out);
  file.Write("     0.000     0.000\r\n");
  // The result has no name until it is complete; only where the folder
  // takes no unnamed file does a temporary name stand for it meanwhile.
  const std::vector<std::string> meanwhile = Names();
  // Checked while the file is written but not committed: a reader of the output name must not meet
  // half a result.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_LE(meanwhile.size(), 1u);
  for (const std::string& name : meanwhile) EXPECT_TRUE(name.starts_with(".kavrin-")) << name;
  file.Commit();
  EXPECT_EQ(Get(out), "     0.000     0.000\r\n");
  // The full listing shows that the temporary name, if there was one, went away with the commit.
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, WithoutCommitTheOutputNameKeepsWhatItHeld) {
  const std::string out = Path("out.txt");
  Put(out, "before");
  {
    OutputFile file = OutputFile::Create(out);
    file.Write("after");
  }
  EXPECT_EQ(Get(out), "before");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
  {
    // The same without an earlier output: an abandoned file must leave neither its name nor a
    // temporary one.
    OutputFile file = OutputFile::Create(Path("new.txt"));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, AnExistingOutputKeepsItsPermissionBitsANewOneFollowsTheUmask) {
  const std::string out = Path("out.txt");
  Put(out, "before");
  ::chmod(out.c_str(), 0640);
  OutputFile existing = OutputFile::Create(out);
  existing.Commit();
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file type, which st_mode holds beside the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // With a umask of 027 a new file gets 0666 without 027, which is 0640. The old umask is back
  // before Commit, so the mode has to follow the umask in force at Create. The umask belongs to
  // the whole process, so it is changed for this one call.
  const mode_t old = ::umask(027);
  OutputFile fresh = OutputFile::Create(Path("fresh.txt"));
  ::umask(old);
  fresh.Commit();
  ASSERT_EQ(::stat(Path("fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, ALinkStaysALinkAndItsTargetGetsTheResult) {
  fs::create_directory(dir_ / "data");
  Put(Path("data/target.txt"), "before");
  // Both targets are relative, and a relative target counts from the link's own folder, not from
  // the working directory. The second one doesn't exist yet, and the commit has to create it
  // there.
  fs::create_symlink("data/target.txt", dir_ / "link.txt");
  fs::create_symlink("data/later.txt", dir_ / "dangling.txt");
  for (const char* name : {"link.txt", "dangling.txt"}) {
    OutputFile file = OutputFile::Create(Path(name));
    // Each file gets its link's name as text, so the last two checks can tell which result went to
    // which target.
    file.Write(name);
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
    EXPECT_EQ(Get(Path(name)), name) << name;
  }
  EXPECT_EQ(Get(Path("data/target.txt")), "link.txt");
  EXPECT_EQ(Get(Path("data/later.txt")), "dangling.txt");
}

TEST_F(FilesTest, ANameThatIsNoRegularFileIsWrittenDirectly) {
  OutputFile file = OutputFile::Create("/dev/null");
  file.Write("Ende\r\n");
  file.Commit();
  // Replaced by a rename, it would now be a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A temporary file would stand beside the output name, which here means in /dev.
  for (const auto& entry : fs::directory_iterator("/dev")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kavrin-")) << entry.path();
  }
}

TEST_F(FilesTest, CreatingTheOutputFails) {
  fs::create_directory(dir_ / "sub");
  // A missing folder on the way to the name is 3. A name that is itself a folder is 5, and so is
  // one that ends in a slash, even where nothing of that name exists.
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("no-folder/out.txt")); }), 3);
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("sub")); }), 5);
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("sub/")); }), 5);
  EXPECT_EQ(ErrorOf([&] { OutputFile::Create(Path("new-folder/")); }), 5);
}

}  // namespace
}  // namespace kavrin
