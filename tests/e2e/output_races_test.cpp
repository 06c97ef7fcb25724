// A second user who swaps the output name under root's runs, or watches for
// their temporary files: every run writes the file the kernel found at the
// name, by the kernel's rules for links, and no other; and nobody sees a
// result before it is in place. Each race is run often enough that today's
// rate of a harmful outcome would show many times over.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

namespace fs = std::filesystem;

const uid_t kNobody = 65534;
const std::string kSecret = "root's own\n";
// A point file whose pass stops with error 205, after the output is opened.
const std::string kOverflowInPass = "0 0 0\n1 1 0\n6e37 6e37 0\n-6e37 -6e37 0\n5 5 0\n";

const char kTooSlowToRace[] = "under an emulator the runs are too slow for a race of this many";

// Runs per race: the code before these tests lost to the swapper in 7 % to
// 35 % of them.
constexpr int kRaceRuns = 100;

// A file capability as the kernel stores it (version 2, CAP_NET_RAW).
const std::string kCapability = std::string("\x01\x00\x00\x02\x00\x20\x00\x00", 8) + std::string(12, '\0');

void GiveToNobody(const fs::path& path) { ::lchown(path.c_str(), kNobody, kNobody); }

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

class OutputRacesTest : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "the races are root's runs against a second user";
    if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
    // Root's file in root's folder: no run here may change it.
    fs::create_directory(dir_ / "vault");
    fs::permissions(dir_ / "vault", fs::perms(0700));
    PutVictim();
    ASSERT_GE(victim_, 0);
    Put("points.txt", kTwoPoints);
    Put("overflow.txt", kOverflowInPass);
  }
  void TearDown() override {
    if (victim_ >= 0) ::close(victim_);
    E2ETest::TearDown();
  }

  // After a run: whether it wrote another file than it chose, or made one,
  // in the victim's folder. The victim's own inode must still hold what it
  // held; a run that follows a link may replace the file the link leads to
  // whole, but never write into it; where the run may not follow the link
  // or fails, the victim's name keeps it too. The victim is put back for
  // the next run.
  bool VictimHarmed(bool nameMustStay) {
    struct stat st {};
    ::fstat(victim_, &st);
    const bool harmed = ReadAll(victim_) != kSecret || NamesIn("vault") != NameList{"victim"} ||
                        (nameMustStay && Get("vault/victim") != kSecret);
    if (harmed || Inode(Path("vault/victim")) != st.st_ino) PutVictim();
    return harmed;
  }

  // The victim as it was, held open to be looked at after each run.
  void PutVictim() {
    fs::remove(dir_ / "vault/new");
    fs::remove(dir_ / "vault/victim");
    Put("vault/victim", kSecret);
    if (victim_ >= 0) ::close(victim_);
    victim_ = ::open(Path("vault/victim").c_str(), O_RDONLY | O_CLOEXEC);
  }

  // A regular file of root's with a set-id bit or a file capability.
  static bool IsRootsSetIdProgram(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
           ((st.st_mode & 06000) != 0 || ::lgetxattr(path.c_str(), "security.capability", nullptr, 0) >= 0);
  }

  bool MakeSetId() const {
    fs::permissions(dir_ / "vault/victim", fs::perms(04755));
    return ::setxattr(Path("vault/victim").c_str(), "security.capability", kCapability.data(), kCapability.size(), 0) == 0;
  }

  int victim_ = -1;
};

// Like /tmp: anyone may add a file, and a link there is followed only by its
// owner or the folder's (fs.protected_symlinks).
TEST_F(OutputRacesTest, ALinkInAStickyFolderIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  if (kEmulated) GTEST_SKIP() << kTooSlowToRace;
  const ProtectedSymlinks rule;
  if (!rule.Held()) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms(01777));

  // A link to a file still to be made: creating the file would follow it.
  fs::create_symlink(dir_ / "vault/new", dir_ / "shared/new");
  GiveToNobody(dir_ / "shared/new");
  ExpectError(Run({"points.txt", "shared/new", "1"}), 5, kCreateOutput, "a link to a file still to be made");

  fs::create_symlink(dir_ / "vault/victim", dir_ / "shared/out");
  Put("shared/plain", "nobody's\n");
  GiveToNobody(dir_ / "shared/out");
  GiveToNobody(dir_ / "shared/plain");
  ExpectError(Run({"points.txt", "shared/out", "1"}), 5, kCreateOutput, "the link, not swapped");
  int replaced = 0;
  int harmed = 0;
  {
    const Swapper swapper(Path("shared"), "out", "plain", Path("vault/victim"), kNobody);
    for (int i = 0; i < kRaceRuns; ++i) {
      const ProgramRun run = Run({"points.txt", "shared/out", "1"});
      EXPECT_TRUE(run.status == 0 || run.status == 5) << "status " << run.status;
      if (run.status == 0) ++replaced;
      if (VictimHarmed(true)) ++harmed;  // the kernel would not follow the link
    }
  }
  EXPECT_EQ(harmed, 0) << "runs of " << kRaceRuns << " that wrote root's file";
  EXPECT_GT(replaced, 0) << "the swapper never left the plain file at the name";
}

struct SwappedName {
  const char* name;
  const char* swappedWith;  // "fifo", "plain" or "linked" (a plain file with a second name)
  const char* points;
  bool setIdVictim;  // the victim is a set-user-id program with a file capability
  int runs;          // enough for the rate at which the earlier code lost to show ten times or more
};

const SwappedName kSwaps[] = {
    {"a named pipe, a run that fails", "fifo", "overflow.txt", false, kRaceRuns},
    {"a named pipe", "fifo", "points.txt", false, kRaceRuns},
    {"a file with two names", "linked", "points.txt", false, 2 * kRaceRuns},
    {"a plain file, the victim set-user-id with a capability", "plain", "points.txt", true, kRaceRuns / 2},
};

// A folder of nobody's own, where the kernel follows nobody's links for
// root: a run that meets the link gives the file it leads to the result,
// replacing it whole, and a run that meets the other file writes that one.
TEST_F(OutputRacesTest, ANameSwappedInAFolderOfAnotherUserIsWrittenAsTheFileTheRunFound) {
  if (kEmulated) GTEST_SKIP() << kTooSlowToRace;
  fs::create_directory(dir_ / "own");
  GiveToNobody(dir_ / "own");
  fs::create_directory(dir_ / "keep");
  for (const SwappedName& c : kSwaps) {
    const std::string kind = c.swappedWith;
    fs::remove_all(dir_ / "own/out");
    fs::remove_all(dir_ / "own/other");
    PutVictim();
    if (c.setIdVictim && !MakeSetId()) {
      ADD_FAILURE() << "no file capability: " << std::strerror(errno);
      continue;
    }
    fs::create_symlink(dir_ / "vault/victim", dir_ / "own/out");
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(Path("own/other").c_str(), 0666), 0);
      fs::create_hard_link(dir_ / "own/other", dir_ / "keep/fifo");  // where the reader opens it
    } else {
      Put("own/other", "nobody's\n");
      if (kind == "linked") fs::create_hard_link(dir_ / "own/other", dir_ / "keep/linked");
    }
    for (const char* name : {"own/out", "own/other"}) GiveToNobody(dir_ / name);

    // Drains the pipe for the runs that write to it.
    std::atomic<bool> done = false;
    std::thread reader;
    if (kind == "fifo") {
      reader = std::thread([&] {
        const int fd = ::open(Path("keep/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[4096];
        while (fd >= 0 && !done) {
          pollfd wait{fd, POLLIN, 0};
          if (::poll(&wait, 1, 10) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer just now
          }
        }
        if (fd >= 0) ::close(fd);
      });
    }
    const bool fails = std::string(c.points) == "overflow.txt";
    int harmed = 0;
    int setIdInOwnFolder = 0;
    {
      const Swapper swapper(Path("own"), "out", "other", Path("vault/victim"), kNobody);
      for (int i = 0; i < c.runs; ++i) {
        Run({c.points, "own/out", "1"});
        if (VictimHarmed(fails)) ++harmed;
        if (c.setIdVictim && !IsRootsSetIdProgram(Path("vault/victim"))) MakeSetId();  // put back whole
        for (const char* name : {"own/out", "own/other"}) setIdInOwnFolder += IsRootsSetIdProgram(Path(name));
      }
    }
    done = true;
    if (reader.joinable()) reader.join();
    fs::remove(dir_ / "keep/fifo");
    fs::remove(dir_ / "keep/linked");
    EXPECT_EQ(harmed, 0) << c.name << ": runs of " << c.runs << " that wrote another file than they chose";
    EXPECT_EQ(setIdInOwnFolder, 0) << c.name << ": names of " << c.runs << " runs that held root's set-user-id file in nobody's folder";
  }
}

// Where the folder takes no unnamed file (NFS, SMB, FUSE), the temporary
// file has a name from the start: a reader who opens it then must be
// refused, or the descriptor would show the result once it is written.
TEST_F(OutputRacesTest, ANamedTemporaryFileLetsNobodyElseOpenIt) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("out.txt", "private");
  fs::permissions(dir_ / "out.txt", fs::perms(0600));
  RunOptions traced;
  traced.cwd = dir_.string();
  const std::string refused = RefusingUnnamedFile({"points.txt", "out.txt", "1"}, traced);
  ASSERT_NE(refused, "") << "no unnamed temporary file is made";
  RunOptions named;
  // The sync waits a while, as on a slow disk, so that the watcher is in time.
  named.through = Injecting({refused, "fsync:delay_enter=50000:when=1"});
  int seen = 0;
  for (int i = 0; i < 5; ++i) {
    Put("out.txt", "private");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // nobody, watching the folder for a new file and opening it at once.
    const pid_t watcher = ::fork();
    if (watcher == 0) {
      ::close(report[0]);
      ::alarm(20);  // should no run ever make the file
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      if (watch < 0 || ::inotify_add_watch(watch, dir_.c_str(), IN_CREATE) < 0) ::_exit(1);
      ::write(report[1], "w", 1);  // watching
      alignas(inotify_event) char buffer[4096];
      int opened = -1;
      while (opened < 0) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len > 0 && std::strncmp(event->name, ".kavrin-", 8) == 0) {
            opened = ::openat(::open(dir_.c_str(), O_PATH), event->name, O_RDONLY);
            if (opened < 0) ::_exit(0);  // refused: nothing seen
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      ::kill(::getpid(), SIGSTOP);  // until the run has ended
      char bytes[256];
      const ssize_t n = ::pread(opened, bytes, sizeof bytes, 0);
      if (n > 0) ::write(report[1], bytes, static_cast<std::size_t>(n));
      ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    const ProgramRun run = Run({"points.txt", "out.txt", "1"}, named);
    EXPECT_EQ(run.status, 0);
    int raw = 0;
    ::waitpid(watcher, &raw, WUNTRACED);
    if (WIFSTOPPED(raw)) {
      ::kill(watcher, SIGCONT);
      ::waitpid(watcher, &raw, 0);
    }
    std::string shown;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    if (!shown.empty()) ++seen;
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  }
  EXPECT_EQ(seen, 0) << "of 5 runs, nobody read the result early";
}

// /proc/PID/fd/N names the file a process holds open. One in a mount
// namespace of its own may hold a file that another file's name stands for
// in the run's own view: only the file the descriptor holds may change.
TEST_F(OutputRacesTest, ADescriptorOfAProcessInAnotherMountNamespaceIsWrittenAsTheFileItHolds) {
  fs::create_directory(dir_ / "view");
  Put("view/out.txt", "the run's own view\n");
  int channel[2], hold[2];
  ASSERT_EQ(::pipe(channel), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(channel[0]);
    ::close(hold[1]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (dir_ / "view").c_str(), "tmpfs", 0, nullptr) != 0) {
      ::_exit(1);
    }
    const int fd = ::open((dir_ / "view/out.txt").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::write(fd, "its own\n", 8) != 8) ::_exit(1);
    ::write(channel[1], &fd, sizeof fd);
    char wait;
    ::read(hold[0], &wait, 1);  // until the test has looked
    ::_exit(0);
  }
  ::close(channel[1]);
  ::close(hold[0]);
  int fd = -1;
  const bool holding = ::read(channel[0], &fd, sizeof fd) == sizeof fd;
  ::close(channel[0]);
  if (holding) {
    const std::string name = "/proc/" + std::to_string(holder) + "/fd/" + std::to_string(fd);
    ExpectQuietSuccess(Run({"points.txt", name, "1"}), "another namespace's descriptor");
    EXPECT_EQ(Get("view/out.txt"), "the run's own view\n");
    EXPECT_EQ(ReadBytes(name), kTwoPointsOut);
  }
  ::close(hold[1]);
  int raw = 0;
  ::waitpid(holder, &raw, 0);
  if (!holding) GTEST_SKIP() << "no mount namespace with a file system of its own here";
}

}  // namespace
}  // namespace kavrin::e2e
