// Faults around the files of a run, through the real program: missing
// folders, permissions, full disks, read errors, odd output names, odd point
// files and many runs at once. A failed run leaves the output name exactly as
// it was, and no run leaves a temporary file behind.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

namespace fs = std::filesystem;

fs::perms Mode(const std::string& path) { return fs::status(path).permissions(); }

// A thousand points: stretches of a hundred on a nearly straight line with
// jumps between them, so the result has many lines and the pass takes a while.
std::string SawTooth(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) {
    bytes += std::to_string(i) + " " + std::to_string((i / 100 % 2) * 50 + (i * 37 % 11) / 20.0) + " 0\r\n";
  }
  return bytes + "Ende\r\n";
}

class FaultTest : public E2ETest {
 protected:
  void MakeFolder(const std::string& name, fs::perms mode) const {
    fs::create_directory(dir_ / name);
    fs::permissions(dir_ / name, mode);
  }
  void PutWithMode(const std::string& name, const std::string& bytes, fs::perms mode) const {
    Put(name, bytes);
    fs::permissions(dir_ / name, mode);
  }
};

struct OutputNameCase {
  const char* name;
  const char* output;
  int number;
};

const OutputNameCase kUnusableOutputNames[] = {
    {"the output folder is missing", "missing/out.txt", 3},
    {"a folder of the path is a file", "points.txt/out.txt", 3},
    {"a dangling link into a missing folder", "to-missing", 3},
    {"the output name is a folder", "sub", 5},
    {"the output name is a folder, with a slash", "sub/", 5},
    {"the output name links to a folder", "to-sub", 5},
};

TEST_F(FaultTest, OutputNamesThatCannotHoldAFileFail) {
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("missing/out.txt", dir_ / "to-missing");
  fs::create_directory_symlink("sub", dir_ / "to-sub");
  for (const OutputNameCase& c : kUnusableOutputNames) {
    ExpectError(Run({"points.txt", c.output, "1"}), c.number, kCreateOutput, c.name);
    EXPECT_EQ(Get("points.txt"), kTwoPoints) << c.name;
    EXPECT_EQ(Names(), (NameList{"points.txt", "sub", "to-missing", "to-sub"})) << c.name;
    EXPECT_TRUE(NamesIn("sub").empty()) << c.name;
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-missing")) << c.name;
  }
}

TEST_F(FaultTest, AnOutputWithoutWritePermissionIsError5) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  // The folder would take a new file, but a rename must not get round the
  // file's own protection.
  PutWithMode("out.txt", "before", fs::perms(0444));
  ExpectError(Run({"points.txt", "out.txt", "1"}, Unprivileged()), 5, kCreateOutput, "read-only output file");
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Mode(Path("out.txt")), fs::perms(0444));

  MakeFolder("locked", fs::perms(0555));
  ExpectError(Run({"points.txt", "locked/out.txt", "1"}, Unprivileged()), 5, kCreateOutput, "read-only folder");
  EXPECT_TRUE(NamesIn("locked").empty());
  EXPECT_EQ(Names(), (NameList{"locked", "out.txt", "points.txt"}));
}

TEST_F(FaultTest, AWritableOutputInAFolderWithoutWritePermissionIsRewrittenInPlace) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "locked");
  PutWithMode("locked/out.txt", std::string(200, 'x'), fs::perms(0666));  // longer than the result
  fs::permissions(dir_ / "locked", fs::perms(0555));
  const uid_t owner = ::geteuid();

  ExpectQuietSuccess(Run({"points.txt", "locked/out.txt", "1"}, Unprivileged()), "in place");
  EXPECT_EQ(Get("locked/out.txt"), kTwoPointsOut);
  EXPECT_EQ(NamesIn("locked"), NameList{"out.txt"});
  struct stat st {};
  ASSERT_EQ(::stat(Path("locked/out.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);  // the same file, not a new one
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

struct UnreadableCase {
  const char* name;
  const char* input;
  bool unprivileged;
  int number;
  const std::string& where;
};

const UnreadableCase kUnreadable[] = {
    {"no read permission", "secret.txt", true, 5, kOpenInput},
    {"a folder without search permission", "hidden/points.txt", true, 5, kOpenInput},
    {"a folder", "sub", false, 5, kOpenInput},
    {"the working folder", ".", false, 5, kOpenInput},
    {"a read error", "/proc/self/mem", false, 100, kReadInput},  // EIO at offset 0
};

TEST_F(FaultTest, APointFileThatCannotBeReadLeavesTheOutputAlone) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  PutWithMode("secret.txt", kTwoPoints, fs::perms(0200));
  fs::create_directory(dir_ / "hidden");
  Put("hidden/points.txt", kTwoPoints);
  fs::permissions(dir_ / "hidden", fs::perms(0600));
  fs::create_directory(dir_ / "sub");
  PutWithMode("out.txt", "before", fs::perms(0666));
  for (const UnreadableCase& c : kUnreadable) {
    const ProgramRun run = Run({c.input, "out.txt", "1"}, c.unprivileged ? Unprivileged() : RunOptions{});
    ExpectError(run, c.number, c.where, c.name);
    EXPECT_EQ(Get("out.txt"), "before") << c.name;
    EXPECT_EQ(Names(), (NameList{"hidden", "out.txt", "secret.txt", "sub"})) << c.name;
    EXPECT_TRUE(NamesIn("sub").empty()) << c.name;
  }
}

struct FullDiskCase {
  const char* name;
  const char* output;
  const char* folder;  // where the result or its temporary file would go
  std::optional<std::string> before;
};

const FullDiskCase kFullDisks[] = {
    {"a new output", "new.txt", ".", std::nullopt},
    {"an existing output", "out.txt", ".", "before"},
    {"a link to an existing output", "link.txt", "sub", "before"},
    {"an output rewritten in place", "locked/out.txt", "locked", "before"},
};

// A file size limit below the 50 bytes of the result stands for a full disk.
TEST_F(FaultTest, AFullDiskIsError101AndTheOutputNameKeepsWhatItHeld) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  PutWithMode("out.txt", "before", fs::perms(0666));
  fs::create_directory(dir_ / "sub");
  fs::permissions(dir_ / "sub", fs::perms::all);
  PutWithMode("sub/target.txt", "before", fs::perms(0666));
  fs::create_symlink("sub/target.txt", dir_ / "link.txt");
  fs::create_directory(dir_ / "locked");
  PutWithMode("locked/out.txt", "before", fs::perms(0666));
  fs::permissions(dir_ / "locked", fs::perms(0555));
  const NameList names = Names();

  RunOptions options = Unprivileged();  // for the in-place case; harmless for the others
  options.fileSizeLimit = 30;
  for (const FullDiskCase& c : kFullDisks) {
    ExpectError(Run({"points.txt", c.output, "1"}, options), 101, kWriteOutput, c.name);
    if (c.before) {
      EXPECT_EQ(Get(c.output), *c.before) << c.name;
    } else {
      EXPECT_FALSE(Exists(c.output)) << c.name;
    }
    EXPECT_EQ(Names(), names) << c.name;
    EXPECT_EQ(NamesIn("sub"), NameList{"target.txt"}) << c.name;
    EXPECT_EQ(NamesIn("locked"), NameList{"out.txt"}) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
}

TEST_F(FaultTest, AReadOnlyFileSystemIsError150) {
  // A read-only bind mount, in a mount namespace of this test process alone
  // so that nothing outside it ever sees the mount.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own (" << std::strerror(errno)
                 << "), so no read-only file system can be made";
  }
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "ro");
  Put("ro/out.txt", "before");
  const std::string ro = Path("ro");
  if (::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mount refused (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{ro};
  if (::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "read-only remount refused (" << std::strerror(errno) << ")";
  }

  ExpectError(Run({"points.txt", "ro/new.txt", "1"}), 150, kCreateOutput, "a new output");
  ExpectError(Run({"points.txt", "ro/out.txt", "1"}), 150, kCreateOutput, "an existing output");
  EXPECT_EQ(Get("ro/out.txt"), "before");
  EXPECT_EQ(NamesIn("ro"), NameList{"out.txt"});
  EXPECT_EQ(Names(), (NameList{"points.txt", "ro"}));
}

struct LinkCase {
  const char* name;
  std::string link;    // what out.txt points to
  std::string second;  // when not empty, sub/second.txt is a link to this
  bool targetExists;
};

TEST_F(FaultTest, ALinkAtTheOutputNameStaysALinkAndItsTargetGetsTheResult) {
  Put("points.txt", kTwoPoints);
  const LinkCase cases[] = {
      {"a link to an existing file", "sub/target.txt", "", true},
      {"a dangling link", "sub/target.txt", "", false},
      {"an absolute dangling link", Path("sub/target.txt"), "", false},
      {"a chain of links ending nowhere", "sub/second.txt", "target.txt", false},
  };
  for (const LinkCase& c : cases) {
    fs::remove_all(dir_ / "sub");
    fs::remove(dir_ / "out.txt");
    fs::create_directory(dir_ / "sub");
    fs::create_symlink(c.link, dir_ / "out.txt");
    NameList inSub{"target.txt"};
    if (!c.second.empty()) {
      fs::create_symlink(c.second, dir_ / "sub/second.txt");
      inSub.insert(inSub.begin(), "second.txt");
    }
    if (c.targetExists) PutWithMode("sub/target.txt", "before", fs::perms(0640));

    ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), c.name);
    ASSERT_TRUE(fs::is_symlink(dir_ / "out.txt")) << c.name;
    EXPECT_EQ(fs::read_symlink(dir_ / "out.txt").string(), c.link) << c.name;
    EXPECT_FALSE(fs::is_symlink(dir_ / "sub/target.txt")) << c.name;
    EXPECT_EQ(Get("sub/target.txt"), kTwoPointsOut) << c.name;
    if (c.targetExists) {
      EXPECT_EQ(Mode(Path("sub/target.txt")), fs::perms(0640)) << c.name;
    }
    EXPECT_EQ(NamesIn("sub"), inSub) << c.name;
    EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt", "sub"})) << c.name;
  }
}

TEST_F(FaultTest, AnExistingOutputKeepsItsPermissionBits) {
  Put("points.txt", kTwoPoints);
  // 0666 and 0604 are what a new file under the usual umask never gets.
  for (const unsigned mode : {0600u, 0666u, 0604u, 0640u}) {
    PutWithMode("out.txt", "before", fs::perms(mode));
    ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), std::to_string(mode));
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << mode;
    EXPECT_EQ(Mode(Path("out.txt")), fs::perms(mode)) << mode;
    EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"})) << mode;
  }
}

TEST_F(FaultTest, OutputsThatAreNotRegularFilesAreWrittenDirectly) {
  Put("points.txt", kTwoPoints);

  const ProgramRun toStdout = Run({"points.txt", "/dev/stdout", "1"});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.screen, kBanner);
  EXPECT_EQ(toStdout.out, kTwoPointsOut);

  ExpectQuietSuccess(Run({"points.txt", "/dev/null", "1"}), "/dev/null");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));  // not replaced by a file
  for (const auto& entry : fs::directory_iterator("/dev")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kavrin-")) << entry.path();
  }

  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  std::string received;
  std::atomic<bool> readerDone = false;
  std::thread reader([&] {
    const int fd = ::open(Path("fifo").c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    readerDone = true;
  });
  ExpectQuietSuccess(Run({"points.txt", "fifo", "1"}), "named pipe");
  // Should the run never have opened the pipe, the reader waits in open:
  // a writer of our own lets it go.
  while (!readerDone) {
    const int release = ::open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_EQ(received, kTwoPointsOut);
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_EQ(Names(), (NameList{"fifo", "points.txt"}));
}

// Longer than the result, so that a truncation or an overwrite shows.
const std::string kEarlierLog = std::string(64, '#') + "\r\n";

struct OwnDescriptorCase {
  const char* name;
  const char* redirection;  // the shell's, around kavrin
  const char* output;
  std::string log;          // what log.txt then holds
};

const OwnDescriptorCase kOwnDescriptors[] = {
    {"/dev/stdout, appended", ">> log.txt", "/dev/stdout", kEarlierLog + kTwoPointsOut},
    {"/dev/stdout, truncated by the shell", "> log.txt", "/dev/stdout", kTwoPointsOut},
    {"/dev/stdout at the start, not truncated", "1<> log.txt", "/dev/stdout",
     kTwoPointsOut + kEarlierLog.substr(kTwoPointsOut.size())},
    {"a link to /dev/stdout, appended", ">> log.txt", "stdout-link", kEarlierLog + kTwoPointsOut},
    {"/dev/stderr, appended", "2>> log.txt", "/dev/stderr", kEarlierLog + kTwoPointsOut},
    {"/dev/fd/3, appended", "3>> log.txt", "/dev/fd/3", kEarlierLog + kTwoPointsOut},
    {"/proc/self/fd/3, appended", "3>> log.txt", "/proc/self/fd/3", kEarlierLog + kTwoPointsOut},
};

// A name for one of the program's own descriptors is that descriptor as the
// shell opened it, not the file it has open: that file is neither replaced
// nor truncated, and keeps the shell's mode and offset.
TEST_F(FaultTest, ANameOfAnOwnDescriptorIsWrittenToThatDescriptor) {
  Put("points.txt", kTwoPoints);
  fs::create_symlink("/dev/stdout", dir_ / "stdout-link");
  auto redirected = [](const std::string& redirection) {
    RunOptions options;
    options.through = {"sh", "-c", "exec \"$0\" \"$@\" " + redirection};
    return options;
  };
  for (const OwnDescriptorCase& c : kOwnDescriptors) {
    Put("log.txt", kEarlierLog);
    const ino_t inode = Inode(Path("log.txt"));
    ExpectQuietSuccess(Run({"points.txt", c.output, "1"}, redirected(c.redirection)), c.name);
    EXPECT_EQ(Get("log.txt"), c.log) << c.name;
    EXPECT_EQ(Inode(Path("log.txt")), inode) << c.name;
    EXPECT_EQ(Names(), (NameList{"log.txt", "points.txt", "stdout-link"})) << c.name;
  }

  // Which no write could use: found before the pass. (A closed 3 would
  // be the program's own terminal.)
  for (const char* redirection : {"9< log.txt", "9>&-"}) {
    Put("log.txt", kEarlierLog);
    ExpectError(Run({"points.txt", "/dev/fd/9", "1"}, redirected(redirection)), 6, kCreateOutput, redirection);
    EXPECT_EQ(Get("log.txt"), kEarlierLog) << redirection;
  }
}

// A result as the program writes it: lines of two fixed-point fields (or
// the exponent form of the largest values), at least two of them, perhaps
// closed by "Ende"; or nothing at all.
bool IsCompleteResult(const std::string& bytes) {
  static const std::regex pointLine("(( *-?[0-9]+\\.[0-9]{3})|([ -][0-9]\\.[0-9]{17}E\\+[0-9]{4})){2}");
  if (bytes.empty()) return true;
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", begin);
    if (end == std::string::npos) return false;  // cut in the middle of a line
    lines.push_back(bytes.substr(begin, end - begin));
    begin = end + 2;
  }
  if (lines.back() == "Ende") lines.pop_back();
  return lines.size() >= 2 && std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
           return std::regex_match(line, pointLine);
         });
}

// Mostly tokens that read as numbers, of every size, so that a file gets
// far; now and then a word, a ^Z or a token that is almost a number.
std::string RandomTokens(std::mt19937& random) {
  static const char* const odd[] = {"Ende", "\x1a", "1e", "-", "1.2.3", "1e$", "0x10", "1e4999", "nan", "\xff"};
  static const std::string separators[] = {" ", "\r\n", "\t", "\n", "\f", std::string(1, '\0')};
  std::string bytes;
  const int tokens = static_cast<int>(random() % 4500);
  for (int i = 0; i < tokens; ++i) {
    if (random() % 3000 == 0) {
      bytes += odd[random() % std::size(odd)];
    } else {
      if (random() % 2) bytes += '-';
      bytes += std::to_string(random() % 100000);
      if (random() % 2) bytes += "." + std::to_string(random() % 1000);
      if (random() % 1500 == 0) bytes += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
    }
    bytes += separators[random() % std::size(separators)];
  }
  return bytes;
}

TEST_F(FaultTest, PointFilesOfRandomBytesEndInAResultOrAnErrorLine) {
  static const std::regex errorLine("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  std::mt19937 random(20240611);
  for (int file = 0; file < 120; ++file) {
    std::string bytes;
    if (file % 3 == 0) {
      bytes.resize(random() % 5000);
      for (char& byte : bytes) byte = static_cast<char>(random());
    } else {
      bytes = RandomTokens(random);
    }
    Put("points.txt", bytes);
    const ProgramRun run = Run({"points.txt", "out.txt", "1"});
    const std::string label = "file " + std::to_string(file);
    if (run.status == 0) {
      EXPECT_EQ(run.out, "") << label;
      ASSERT_TRUE(Exists("out.txt")) << label;
      EXPECT_TRUE(IsCompleteResult(Get("out.txt"))) << label << ":\n" << Get("out.txt");
      fs::remove(dir_ / "out.txt");
    } else {
      // A crash shows as 128 + the signal, without an error line.
      std::smatch number;
      ASSERT_TRUE(std::regex_match(run.out, number, errorLine)) << label << ": " << run.out;
      EXPECT_EQ(std::stoi(number[1]), run.status) << label;
      EXPECT_FALSE(Exists("out.txt")) << label;
    }
    EXPECT_EQ(Names(), NameList{"points.txt"}) << label;
  }
}

// 1300 points on one line of some 4 MB, every token a thousand digits long:
// tokens and runs of blanks cross every read buffer.
std::string OneLongLine(int points) {
  const std::string zeros(1000, '0');
  const std::string blanks = "\t" + std::string(300, ' ');
  std::string line;
  for (int i = 1; i <= points; ++i) {
    line += zeros + std::to_string(i) + blanks + std::to_string(i % 2 * 3) + "." + zeros + blanks + "-0." + zeros +
            blanks;
  }
  return line;
}

TEST_F(FaultTest, AVeryLongLineReadsLikeTheSamePointsOnLinesOfTheirOwn) {
  std::string lines;
  for (int i = 1; i <= 1300; ++i) lines += std::to_string(i) + " " + std::to_string(i % 2 * 3) + " 0\r\n";
  Put("lines.txt", lines);
  const std::string longLine = OneLongLine(1300);
  ASSERT_GT(longLine.size(), 3'000'000u);
  Put("long.txt", longLine);

  const ProgramRun expected = Run({"lines.txt", "lines.out", "1"});
  ASSERT_EQ(expected.status, 0);
  const std::string result = Get("lines.out");
  ASSERT_EQ(std::count(result.begin(), result.end(), '\n'), 1300);  // a zigzag: every point is kept

  const ProgramRun run = Run({"long.txt", "long.out", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.screen, expected.screen);
  EXPECT_EQ(Get("long.out"), result);
}

TEST_F(FaultTest, AFileOfOnlySeparatorsGivesAnEmptyOutputFile) {
  std::string separators;
  for (int byte = 0; byte <= 32; ++byte) {
    if (byte != 26) separators += static_cast<char>(byte);  // 26 is ^Z, an end of the data
  }
  std::string bytes;
  while (bytes.size() < 300'000) bytes += separators;  // across several read buffers
  Put("points.txt", bytes);
  Put("out.txt", "before");
  ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), "separators");
  ASSERT_TRUE(Exists("out.txt"));
  EXPECT_EQ(Get("out.txt"), "");
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

TEST_F(FaultTest, MoreThan1300PointsIsError201AndCreatesNoOutput) {
  const struct {
    const char* name;
    std::string points;
  } cases[] = {
      {"1301 points on one long line", OneLongLine(1301)},
      {"a lone number after the 1300th point", Records(1300) + "7\r\n"},
  };
  for (const auto& c : cases) {
    Put("points.txt", c.points);
    ExpectError(Run({"points.txt", "out.txt", "1"}), 201, kPointStoreFull, c.name);
    EXPECT_FALSE(Exists("out.txt")) << c.name;
    EXPECT_EQ(Names(), NameList{"points.txt"}) << c.name;
  }
}

TEST_F(FaultTest, FiftyRunsAtOnceEachWriteTheirOwnCompleteOutput) {
  Put("points.txt", SawTooth(1000));
  ASSERT_EQ(Run({"points.txt", "single.txt", "1"}).status, 0);
  const std::string result = Get("single.txt");
  ASSERT_GT(result.size(), 400u);

  std::vector<pid_t> runs;
  NameList expectedNames{"points.txt", "single.txt"};
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "out%02d.txt", i);
    expectedNames.push_back(name);
    runs.push_back(StartKavrin({"points.txt", name, "1"}, dir_.string()));
  }
  for (const pid_t pid : runs) EXPECT_EQ(WaitStatus(pid), 0);
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(Names(), expectedNames);
  for (const std::string& name : expectedNames) {
    if (name.starts_with("out")) {
      EXPECT_EQ(Get(name), result) << name;
    }
  }
}

TEST_F(FaultTest, TwentyRunsAtOnceOnOneOutputNameLeaveOneCompleteResult) {
  Put("points.txt", SawTooth(1000));
  ASSERT_EQ(Run({"points.txt", "single.txt", "1"}).status, 0);
  const std::string result = Get("single.txt");
  ASSERT_GT(result.size(), 400u);

  // Whenever the name can be opened while the runs go on, it must hold the
  // whole result.
  std::atomic<bool> runsDone = false;
  int badSnapshots = 0;
  std::string firstBad;
  std::thread watcher([&] {
    while (!runsDone) {
      const int fd = ::open(Path("out.txt").c_str(), O_RDONLY);
      if (fd < 0) {
        std::this_thread::yield();
        continue;
      }
      std::string snapshot;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) snapshot.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      if (snapshot != result && badSnapshots++ == 0) firstBad = snapshot;
    }
  });
  std::vector<pid_t> runs;
  for (int i = 0; i < 20; ++i) runs.push_back(StartKavrin({"points.txt", "out.txt", "1"}, dir_.string()));
  for (const pid_t pid : runs) EXPECT_EQ(WaitStatus(pid), 0);
  runsDone = true;
  watcher.join();

  EXPECT_EQ(badSnapshots, 0) << "first:\n" << firstBad;
  EXPECT_EQ(Get("out.txt"), result);
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt", "single.txt"}));
}

}  // namespace
}  // namespace kavrin::e2e
