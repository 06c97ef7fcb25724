// What each way of writing the output keeps, through the real program: the
// way chosen from what the name is (more names than one, a folder that
// takes no new file, a rename the system refuses, a very long name), the
// in-place rewrite under injected faults, signals and many runs at once,
// and no write to the existing file before the result is complete.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kShortOld = "old content\r\n";  // shorter than the result
const std::string kLongOld = std::string(200, 'x');  // longer than the result

class OutputSafetyTest : public E2ETest {
 protected:
  // out.txt with a second name, other.txt: rewritten in place, so that
  // both names see the result.
  void PutLinked(const std::string& bytes) const {
    fs::remove(dir_ / "other.txt");
    Put("out.txt", bytes);
    fs::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
  }
};

TEST_F(OutputSafetyTest, AFileWithTwoNamesIsRewrittenSoThatBothSeeTheResult) {
  Put("points.txt", kTwoPoints);
  for (const std::string& old : {kShortOld, kLongOld}) {
    PutLinked(old);
    const ino_t inode = Inode(Path("out.txt"));
    ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), "old of " + std::to_string(old.size()));
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
    EXPECT_EQ(Get("other.txt"), kTwoPointsOut);
    EXPECT_EQ(Inode(Path("out.txt")), inode);
    EXPECT_EQ(Names(), (NameList{"other.txt", "out.txt", "points.txt"}));
  }
}

struct InjectedFault {
  const char* name;
  const char* injection;
  int number;
  bool growingOnly;  // a call made only for a result longer than the old content
};

// The first call of each kind on the output is the one on the new content;
// the same calls then put the old content back.
const InjectedFault kRewriteFaults[] = {
    {"EIO reading the old content", "pread64:error=EIO", 160, false},
    {"a full disk at the reservation", "fallocate:error=ENOSPC", 101, true},
    {"EIO on the write", "pwrite64:error=EIO", 160, false},
    {"a full disk on the write", "pwrite64:error=ENOSPC", 101, false},
    {"a write that writes nothing", "pwrite64:retval=0", 101, false},
    {"EIO on the truncation", "ftruncate:error=EIO", 160, false},
    {"a full disk on the truncation", "ftruncate:error=ENOSPC", 101, false},
    {"EIO on the sync", "fsync:error=EIO", 160, false},
};

TEST_F(OutputSafetyTest, AFailingRewriteInPlacePutsTheOldContentBack) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  for (const InjectedFault& fault : kRewriteFaults) {
    for (const std::string& old : {kShortOld, kLongOld}) {
      if (fault.growingOnly && old.size() > kTwoPointsOut.size()) continue;
      const std::string label = std::string(fault.name) + ", old of " + std::to_string(old.size());
      PutLinked(old);
      RunOptions options;
      options.cwd = dir_.string();
      const std::string call = std::string(fault.injection).substr(0, std::string(fault.injection).find(':'));
      const std::vector<std::string> trace = Trace({"points.txt", "out.txt", "1"}, options, "openat," + call);
      // The file's descriptor, reopened for reading and writing (the
      // terminal's open has O_NOCTTY besides).
      const std::string fd = OpenedAs(trace, "O_RDWR|O_CLOEXEC)");
      const int first = std::max(CallNumber(trace, call, call + "(" + fd + ","), CallNumber(trace, call, call + "(" + fd + ")"));
      ASSERT_GT(first, 0) << label;
      PutLinked(old);
      options.through = Injecting({std::string(fault.injection) + ":when=" + std::to_string(first)});
      ExpectError(Run({"points.txt", "out.txt", "1"}, options), fault.number, kWriteOutput, label);
      EXPECT_EQ(Get("out.txt"), old) << label;
      EXPECT_EQ(Get("other.txt"), old) << label;
      EXPECT_EQ(Names(), (NameList{"other.txt", "out.txt", "points.txt"})) << label;
    }
  }
}

TEST_F(OutputSafetyTest, ASignalDuringTheRewriteEndsTheRunWithTheOldContent) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  const std::pair<const char*, int> signals[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT},
                                                 {"PIPE", SIGPIPE}, {"USR1", SIGUSR1}};
  for (const char* call : {"fallocate", "pwrite64", "ftruncate", "fsync"}) {
    for (const auto& [name, number] : signals) {
      const std::string label = std::string("SIG") + name + " at " + call;
      PutLinked(kShortOld);
      RunOptions options;
      options.through = Injecting({std::string(call) + ":signal=" + name + ":when=1"});
      const ProgramRun run = Run({"points.txt", "out.txt", "1"}, options);
      EXPECT_EQ(run.status, 128 + number) << label;
      EXPECT_EQ(run.out, "") << label;
      EXPECT_EQ(Get("out.txt"), kShortOld) << label;
      EXPECT_EQ(Get("other.txt"), kShortOld) << label;
      EXPECT_EQ(Names(), (NameList{"other.txt", "out.txt", "points.txt"})) << label;
    }
  }
}

// A result of many lines, `height` deciding which: two inputs with results
// of different lengths, so that a mixture of them shows.
std::string Zigzag(int n, int height) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += std::to_string(i) + " " + std::to_string(i % 2 * height) + " 0\r\n";
  return bytes + "Ende\r\n";
}

// The file has two names and its folder takes no new file: both make the
// runs rewrite it in place.
TEST_F(OutputSafetyTest, TwoHundredRewritesInPlaceTakeTurnsAndALockingReaderSeesOneWholeResult) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("a.txt", Zigzag(400, 3));
  Put("b.txt", Zigzag(300, 70));
  ASSERT_EQ(Run({"a.txt", "a.out", "1"}).status, 0);
  ASSERT_EQ(Run({"b.txt", "b.out", "1"}).status, 0);
  const std::set<std::string> whole{Get("a.out"), Get("b.out"), kShortOld};
  ASSERT_EQ(whole.size(), 3u);
  fs::create_directory(dir_ / "locked");
  Put("locked/out.txt", kShortOld);
  fs::permissions(dir_ / "locked/out.txt", fs::perms(0666));
  fs::create_hard_link(dir_ / "locked/out.txt", dir_ / "locked/other.txt");
  fs::permissions(dir_ / "locked", fs::perms(0555));

  // Readers that take the read lock a rewrite waits for, as the manual page
  // tells a reader to, on both names of the file.
  std::atomic<bool> runsDone = false;
  std::atomic<int> reads = 0;
  std::atomic<int> badReads = 0;
  auto reader = [&](const std::string& path) {
    while (!runsDone) {
      // Not inherited by the runs started meanwhile, which would then hold
      // the read lock themselves.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        ADD_FAILURE() << "no read lock: " << std::strerror(errno);
        return;
      }
      std::string snapshot;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) snapshot.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      ++reads;
      if (whole.count(snapshot) == 0) ++badReads;
      // A pause between reads: fcntl locks queue no new reader behind a
      // waiting writer, so readers back to back starve the runs. A writer
      // woken by a release must also be scheduled before a reader locks
      // again, which on a loaded machine (the whole suite in parallel, a
      // sanitizer build) can take more than a millisecond.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::thread first(reader, Path("locked/out.txt"));
  std::thread second(reader, Path("locked/other.txt"));
  std::atomic<int> failedRuns = 0;
  std::vector<std::thread> runners;
  for (int t = 0; t < 20; ++t) {
    runners.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (Run({(t + i) % 2 ? "a.txt" : "b.txt", "locked/out.txt", "1"}, Unprivileged()).status != 0) ++failedRuns;
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  runsDone = true;
  first.join();
  second.join();

  EXPECT_EQ(failedRuns, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(badReads, 0) << "of " << reads << " reads";
  EXPECT_TRUE(Get("locked/out.txt") == Get("locked/other.txt")) << "the two names of the file differ";
  EXPECT_EQ(whole.count(Get("locked/out.txt")), 1u);
  EXPECT_NE(Get("locked/out.txt"), kShortOld);
  EXPECT_EQ(NamesIn("locked"), (NameList{"other.txt", "out.txt"}));
}

TEST_F(OutputSafetyTest, AWritableFileInAStickyFolderOfSomeoneElseIsRewrittenInPlace) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "shared");
  Put("shared/out.txt", kLongOld);
  fs::permissions(dir_ / "shared/out.txt", fs::perms(0666));
  fs::permissions(dir_ / "shared", fs::perms(01777));  // like /tmp: anyone may add a file, only owners rename
  const ino_t inode = Inode(Path("shared/out.txt"));

  ExpectQuietSuccess(Run({"points.txt", "shared/out.txt", "1"}, Unprivileged()), "sticky folder");
  EXPECT_EQ(Get("shared/out.txt"), kTwoPointsOut);
  EXPECT_EQ(Inode(Path("shared/out.txt")), inode);
  EXPECT_EQ(NamesIn("shared"), NameList{"out.txt"});
}

TEST_F(OutputSafetyTest, ABindMountedFileIsRewrittenInPlace) {
  std::string why;
  if (!OwnMountNamespace(why)) GTEST_SKIP() << why << ", so no file can be bind-mounted";
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "volume");
  Put("volume/source.txt", kLongOld);
  Put("out.txt", "");
  if (::mount(Path("volume/source.txt").c_str(), Path("out.txt").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mount refused (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{Path("out.txt")};

  ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), "bind-mounted file");
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(Get("volume/source.txt"), kTwoPointsOut);
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt", "volume"}));
}

TEST_F(OutputSafetyTest, ARenameRefusedAtTheEndFallsBackToTheRewriteInPlace) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  for (const char* err : {"EXDEV", "EBUSY", "EPERM"}) {
    Put("out.txt", kLongOld);
    const ino_t inode = Inode(Path("out.txt"));
    RunOptions options;
    options.through = Injecting({std::string("renameat:error=") + err});
    ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}, options), err);
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << err;
    EXPECT_EQ(Inode(Path("out.txt")), inode) << err;
    EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"})) << err;
  }
  // A new output has no file to rewrite: the refusal is reported.
  RunOptions options;
  options.through = Injecting({"renameat:error=EXDEV"});
  ExpectError(Run({"points.txt", "new.txt", "1"}, options), 162, kReplaceOutput, "a new output");
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

// The unnamed file gets a drawn name just before the rename; a name that
// is taken is drawn again, a hundred times at most.
TEST_F(OutputSafetyTest, ATakenTemporaryNameIsDrawnAgain) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  RunOptions options;
  options.through = Injecting({"linkat:error=EEXIST:when=1..99"});
  ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}, options), "99 names taken");
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));

  Put("out.txt", "before");
  options.through = Injecting({"linkat:error=EEXIST"});
  ExpectError(Run({"points.txt", "out.txt", "1"}, options), 162, kReplaceOutput, "every name taken");
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"}));
}

// ext4 without extents cannot reserve space; the C library's emulation of
// the reservation would read through a write-only descriptor. A disk that
// fills up is then found only by the write, after the old content has begun
// to change: it must be put back.
TEST_F(OutputSafetyTest, ARewriteInPlaceWorksOnAFileSystemThatCannotReserveSpace) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  std::string why;
  if (!OwnMountNamespace(why)) GTEST_SKIP() << why << ", so no ext4 image can be mounted";
  fs::create_directory(dir_ / "ext4");
  const std::string image = Path("ext4.img");
  if (!Shell("truncate -s 4M " + image + " && mkfs.ext4 -q -m 0 -O ^extent,^64bit " + image + " && mount -o loop " +
                 image + " " + Path("ext4"),
             why)) {
    GTEST_SKIP() << "no ext4 without extents here: " << why;
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{Path("ext4")};
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "ext4/locked");
  for (const std::string& old : {kLongOld, kShortOld}) {
    Put("ext4/locked/out.txt", old);
    fs::permissions(dir_ / "ext4/locked/out.txt", fs::perms(0666));
    fs::permissions(dir_ / "ext4/locked", fs::perms(0555));
    ExpectQuietSuccess(Run({"points.txt", "ext4/locked/out.txt", "1"}, Unprivileged()), "old of " + std::to_string(old.size()));
    EXPECT_EQ(Get("ext4/locked/out.txt"), kTwoPointsOut);
    EXPECT_EQ(NamesIn("ext4/locked"), NameList{"out.txt"});
    fs::permissions(dir_ / "ext4/locked", fs::perms(0755));
  }

  Put("zigzag.txt", Zigzag(1300, 3));  // a result of some 29 kB
  Put("ext4/locked/out.txt", kShortOld);
  Shell("dd if=/dev/zero of=" + Path("ext4/filler") + " bs=4k", why);  // until the disk is full
  fs::permissions(dir_ / "ext4/locked", fs::perms(0555));
  const ProgramRun full = Run({"zigzag.txt", "ext4/locked/out.txt", "1"}, Unprivileged());
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.out, RuntimeErrorLine(101, kWriteOutput));
  EXPECT_EQ(Get("ext4/locked/out.txt"), kShortOld);
  EXPECT_EQ(NamesIn("ext4/locked"), NameList{"out.txt"});
}

// A relative name of `length` bytes ending in "/out.txt", through folders
// of up to 200 bytes: beyond PATH_MAX from the root, so the test reaches it
// through descriptors, one folder at a time.
std::vector<std::string> FoldersFor(std::size_t length) {
  std::vector<std::string> folders;
  for (std::size_t rest = length - 8; rest > 0;) {
    const std::size_t size = std::min<std::size_t>(rest, 200);
    folders.push_back(std::string(size, 'd'));
    rest -= size + (rest > size ? 1 : 0);
  }
  return folders;
}

int OpenFolders(const fs::path& top, const std::vector<std::string>& folders, bool make) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& folder : folders) {
    if (make) ::mkdirat(fd, folder.c_str(), 0777);
    const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  return fd;
}

TEST_F(OutputSafetyTest, AnOutputNameOfAnyLengthTheSystemTakesWorks) {
  Put("points.txt", kTwoPoints);
  for (const std::size_t length : {4091u, 4095u}) {
    const std::vector<std::string> folders = FoldersFor(length);
    std::string name;
    for (const std::string& folder : folders) name += folder + "/";
    name += "out.txt";
    ASSERT_EQ(name.size(), length);
    ::close(OpenFolders(dir_, folders, true));
    ExpectQuietSuccess(Run({"points.txt", name, "1"}), "new, " + std::to_string(length));
    ExpectQuietSuccess(Run({"points.txt", name, "1"}), "existing, " + std::to_string(length));

    const int folder = OpenFolders(dir_, folders, false);
    ASSERT_GE(folder, 0);
    const int file = ::openat(folder, "out.txt", O_RDONLY);
    char buffer[256] = {};
    const ssize_t n = file >= 0 ? ::read(file, buffer, sizeof buffer) : -1;
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), kTwoPointsOut) << length;
    if (file >= 0) ::close(file);
    // Nothing but the output in its folder: no temporary file left.
    DIR* listing = ::fdopendir(::dup(folder));
    NameList inFolder;
    for (dirent* entry; listing != nullptr && (entry = ::readdir(listing)) != nullptr;) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) inFolder.push_back(entry->d_name);
    }
    if (listing != nullptr) ::closedir(listing);
    EXPECT_EQ(inFolder, NameList{"out.txt"}) << length;
    ::close(folder);
    std::string why;
    EXPECT_TRUE(Shell("cd " + dir_.string() + " && rm -rf " + folders[0], why)) << why;
    EXPECT_EQ(Names(), NameList{"points.txt"}) << length;
  }
}

// True when anything closed the file after opening it for writing while
// `run` ran.
bool ClosedAfterWrite(const std::string& path, const std::function<void()>& run) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_MODIFY) < 0) {
    ADD_FAILURE() << "no inotify: " << std::strerror(errno);
    return true;
  }
  run();
  alignas(inotify_event) char buffer[4096];
  const ssize_t n = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  // IN_IGNORED always comes once the replaced file is gone: not a write.
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if ((event->mask & (IN_CLOSE_WRITE | IN_MODIFY)) != 0) return true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return false;
}

// A watcher of the output sees nothing of a run that fails, nor of one that
// replaces the file. (A rewrite in place opens it for writing at the end.)
TEST_F(OutputSafetyTest, TheExistingOutputIsNotOpenedForWritingBeforeTheResultIsComplete) {
  Put("points.txt", kTwoPoints);
  Put("out.txt", "before");
  RunOptions full;
  full.fileSizeLimit = 30;  // fails writing the 50 bytes of the result
  EXPECT_FALSE(ClosedAfterWrite(Path("out.txt"), [&] {
    ExpectError(Run({"points.txt", "out.txt", "1"}, full), 101, kWriteOutput, "a full disk");
  }));
  EXPECT_EQ(Get("out.txt"), "before");
  EXPECT_FALSE(ClosedAfterWrite(Path("out.txt"), [&] { ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), "replaced"); }));
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
}

// A file under a lease (Samba's oplocks, NFS delegations, F_SETLEASE): the
// run asks the holder to give it back, waits, and writes.
TEST_F(OutputSafetyTest, AnOutputUnderALeaseIsWrittenOnceTheHolderGivesItBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the owner or root may take a lease";
  Put("points.txt", kTwoPoints);
  for (const bool twoNames : {false, true}) {
    const std::string label = twoNames ? "rewritten in place" : "replaced";
    fs::remove(dir_ / "other.txt");
    Put("out.txt", "before");
    if (twoNames) fs::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      ::sigprocmask(SIG_BLOCK, &io, nullptr);
      const int fd = ::open(Path("out.txt").c_str(), O_RDONLY);
      const char state = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
      if (::write(ready[1], &state, 1) != 1 || state != 'y') ::_exit(1);
      int sig = 0;
      ::sigwait(&io, &sig);  // asked to give it back
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // flushing what it holds
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::_exit(0);
    }
    ::close(ready[1]);
    char state = 'n';
    const bool leased = ::read(ready[0], &state, 1) == 1 && state == 'y';
    ::close(ready[0]);
    if (leased) {
      ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), label);
      EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << label;
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    if (!leased) GTEST_SKIP() << "no lease on a file here";
  }
}

// A signal that comes while the result is put in place ends the run as the
// signal would. The result stays only where the signal came during the one
// step that cannot be undone: the rename, or the cut of a shorter result.
struct CommitSignal {
  const char* name;
  bool twoNames;
  const std::string& old;
  const char* injection;
  bool resultStays;
};

const CommitSignal kCommitSignals[] = {
    {"replaced, at naming the new file", false, kShortOld, "linkat:signal=TERM:when=1", false},
    {"replaced, at the rename", false, kShortOld, "renameat:signal=TERM:when=1", true},
    {"in place, a shorter result, at the sync before the cut", true, kLongOld, "fsync:signal=TERM:when=1", false},
    {"in place, a shorter result, at the cut", true, kLongOld, "ftruncate:signal=TERM:when=1", true},
    {"in place, a longer result, at the cut", true, kShortOld, "ftruncate:signal=TERM:when=1", false},
};

TEST_F(OutputSafetyTest, ASignalWhileTheResultIsPutInPlaceLeavesItOnlyAfterTheStepThatCannotBeUndone) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  for (const CommitSignal& c : kCommitSignals) {
    fs::remove(dir_ / "other.txt");
    Put("out.txt", c.old);
    if (c.twoNames) fs::create_hard_link(dir_ / "out.txt", dir_ / "other.txt");
    RunOptions options;
    options.through = Injecting({c.injection});
    const ProgramRun run = Run({"points.txt", "out.txt", "1"}, options);
    EXPECT_EQ(run.status, 128 + SIGTERM) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(Get("out.txt"), c.resultStays ? kTwoPointsOut : c.old) << c.name;
    const NameList names = c.twoNames ? NameList{"other.txt", "out.txt", "points.txt"} : NameList{"out.txt", "points.txt"};
    EXPECT_EQ(Names(), names) << c.name;
  }
}

// Where the system refuses every cut of the file (and the rename, so that
// the file is rewritten in place), the old content cannot always be put
// back: a result longer than it cannot be cut back to the old length. The
// file is then left holding one whole content, never the old content's
// start over the result's end.
TEST_F(OutputSafetyTest, ARewriteWhoseEveryCutFailsLeavesOneWholeContent) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  const struct {
    const char* name;
    const std::string& old;
    const std::string& left;
  } cases[] = {
      {"a shorter result: the old content, whose tail was never cut", kLongOld, kLongOld},
      {"a longer result: the result, which cannot be cut back", kShortOld, kTwoPointsOut},
  };
  for (const auto& c : cases) {
    Put("out.txt", c.old);
    RunOptions options;
    options.through = Injecting({"renameat:error=EXDEV", "ftruncate:error=EIO"});
    ExpectError(Run({"points.txt", "out.txt", "1"}, options), 160, kWriteOutput, c.name);
    EXPECT_EQ(Get("out.txt"), c.left) << c.name;
    EXPECT_EQ(Names(), (NameList{"out.txt", "points.txt"})) << c.name;
  }
}

// btrfs, when the volume is full, may cut a file to the result's length and
// still fail with ENOSPC, and writing the old content back fails too. The
// file then holds the result: the run takes the cut as made rather than
// report an error over a file whose old content is gone.
TEST_F(OutputSafetyTest, ACutThatFailsAfterCuttingLeavesTheResultInPlace) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the tracer that makes a cut fail after cutting runs on x86-64 only";
#endif
  if (kEmulated) GTEST_SKIP() << "a program under an emulator cannot be traced by its system calls";
  Put("points.txt", kTwoPoints);
  PutLinked(kLongOld);
  RunOptions options;
  options.through = {KAVRIN_FULL_AFTER_CUT};
  ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}, options), "a full btrfs");
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(Get("other.txt"), kTwoPointsOut);
  EXPECT_EQ(Names(), (NameList{"other.txt", "out.txt", "points.txt"}));
}

// Root passes the sticky folder's test for renaming onto another user's
// file, so the file is replaced, as any other, never rewritten in place.
TEST_F(OutputSafetyTest, ARootRunReplacesAFileOfAnotherUserInAStickyFolderOfAThird) {
  if (::geteuid() != 0) GTEST_SKIP() << "a run of root's";
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "shared");
  ASSERT_EQ(::chown(Path("shared").c_str(), 1, 1), 0);
  fs::permissions(dir_ / "shared", fs::perms(01777));
  Put("shared/out.txt", kLongOld);
  ASSERT_EQ(::chown(Path("shared/out.txt").c_str(), 65534, 65534), 0);
  const ino_t inode = Inode(Path("shared/out.txt"));
  ExpectQuietSuccess(Run({"points.txt", "shared/out.txt", "1"}), "root in a sticky folder");
  EXPECT_EQ(Get("shared/out.txt"), kTwoPointsOut);
  EXPECT_NE(Inode(Path("shared/out.txt")), inode);
  struct stat st {};
  ::stat(Path("shared/out.txt").c_str(), &st);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(NamesIn("shared"), NameList{"out.txt"});
}

}  // namespace
}  // namespace kavrin::e2e
