// An existing output keeps what it is besides its bytes: permission bits
// with the set-id bits, owner and group, ACLs and other extended attributes,
// whichever way it is written; and a copy that fails is an error with the
// output untouched, never a silent change.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "e2e/e2e_test_support.h"
#include "e2e/host_faults.h"

namespace kavrin::e2e {
namespace {

namespace fs = std::filesystem;

const uid_t kNobody = 65534;

// An access ACL as the kernel stores it in system.posix_acl_access: a
// version, then (tag, permissions, id) entries in the order of their tags.
std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xffffffff;
constexpr std::uint32_t kRead = 4, kWrite = 2;

// The owner and nobody may write, the owning group only read: a replacement
// without the ACL would turn these rights round.
const std::string kNobodyMayWrite = Acl({{kUserObj, kRead | kWrite, kNoId},
                                         {kUser, kRead | kWrite, kNobody},
                                         {kGroupObj, kRead, kNoId},
                                         {kMask, kRead | kWrite, kNoId},
                                         {kOther, 0, kNoId}});

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value, static_cast<std::size_t>(n));
}

class OutputMetadataTest : public E2ETest {
 protected:

  // out.txt holding "before", with the ACL and a user attribute; false when
  // this file system keeps no such attributes.
  bool PutWithAttributes(std::string& why) const {
    Put("out.txt", "before");
    const std::string out = Path("out.txt");
    if (::setxattr(out.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(), kNobodyMayWrite.size(), 0) != 0 ||
        ::setxattr(out.c_str(), "user.origin", "survey 7", 8, 0) != 0) {
      why = std::string("no ACLs or user attributes here (") + std::strerror(errno) + ")";
      return false;
    }
    return true;
  }
};

TEST_F(OutputMetadataTest, AReplacedOutputKeepsItsAclAndAttributes) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  for (const bool privileged : {true, false}) {
    const std::string label = privileged ? "privileged" : "as nobody, whom the ACL lets write";
    std::string why;
    if (!PutWithAttributes(why)) GTEST_SKIP() << why;
    const struct stat before = StatOf(Path("out.txt"));
    const ProgramRun run = Run({"points.txt", "out.txt", "1"}, privileged ? RunOptions{} : Unprivileged());
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << label;
    EXPECT_EQ(Attribute(Path("out.txt"), "system.posix_acl_access"), kNobodyMayWrite) << label;
    EXPECT_EQ(Attribute(Path("out.txt"), "user.origin"), "survey 7") << label;
    const struct stat after = StatOf(Path("out.txt"));
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << label;
    // Only a privileged run can give the new file to the old owner.
    EXPECT_EQ(after.st_uid, privileged ? before.st_uid : kNobody) << label;
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"})) << label;
  }
}

TEST_F(OutputMetadataTest, SetIdBitsAreKeptOnEveryWayOfWriting) {
  if (!CanRunUnprivileged() || ::geteuid() != 0) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  fs::create_directory(dir_ / "locked");
  const struct {
    const char* name;
    const char* output;
    unsigned mode;
  } cases[] = {
      {"replaced", "out.txt", 06755},
      {"rewritten in place, where the write clears the bit", "locked/out.txt", 04755},
  };
  for (const auto& c : cases) {
    fs::permissions(dir_ / "locked", fs::perms(0755));
    Put(c.output, "before");
    ASSERT_EQ(::chown(Path(c.output).c_str(), kNobody, kNobody), 0);
    fs::permissions(dir_ / c.output, fs::perms(c.mode));
    fs::permissions(dir_ / "locked", fs::perms(0555));
    const ProgramRun run = Run({"points.txt", c.output, "1"}, Unprivileged());
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(Get(c.output), kTwoPointsOut) << c.name;
    EXPECT_EQ(StatOf(Path(c.output)).st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(StatOf(Path(c.output)).st_uid, kNobody) << c.name;
  }
}

struct CopyFault {
  const char* name;
  const char* injection;
  bool attributes;  // the file has the ACL and the user attribute
};

// Faults of the copy the host cannot be made to produce on its own.
const CopyFault kCopyFaults[] = {
    {"a refused change of mode", "fchmod:error=EPERM", false},
    {"an attribute the file system refuses", "fsetxattr:error=EOPNOTSUPP", true},
    {"an attribute refused for lack of rights", "fsetxattr:error=EPERM", true},
};

TEST_F(OutputMetadataTest, ACopyThatFailsIsError5AndTheOutputIsUntouched) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  for (const CopyFault& fault : kCopyFaults) {
    std::string why;
    Put("out.txt", "before");
    if (fault.attributes && !PutWithAttributes(why)) GTEST_SKIP() << why;
    // What no usual umask gives a new file, and what the ACL makes of the
    // mode: the replacement must change its mode, or set the ACL.
    fs::permissions(dir_ / "out.txt", fs::perms(0604));
    const struct stat before = StatOf(Path("out.txt"));
    RunOptions options;
    options.through = Injecting({fault.injection});
    const ProgramRun run = Run({"points.txt", "out.txt", "1"}, options);
    EXPECT_EQ(run.status, 5) << fault.name;
    EXPECT_EQ(run.out, RuntimeErrorLine(5, kReplaceOutput)) << fault.name;
    EXPECT_EQ(Get("out.txt"), "before") << fault.name;
    EXPECT_EQ(StatOf(Path("out.txt")).st_ino, before.st_ino) << fault.name;
    EXPECT_EQ(StatOf(Path("out.txt")).st_mode & 07777, 0604u) << fault.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "points.txt"})) << fault.name;
  }
}

// Where the folder takes no unnamed file, a new output is made in a named
// temporary file that only the runner may open until it is complete; it
// then gets the mode, and the ACL, that an unnamed one gets: 0666 less the
// umask, or what the folder's default ACL gives.
TEST_F(OutputMetadataTest, ANewOutputMadeUnderATemporaryNameGetsTheModeOfAnyNewOutput) {
  if (!HaveStrace()) GTEST_SKIP() << kNoStrace;
  Put("points.txt", kTwoPoints);
  // The owner and nobody may write, the group and others read.
  const std::string folderDefault = Acl({{kUserObj, kRead | kWrite, kNoId},
                                         {kUser, kRead | kWrite, kNobody},
                                         {kGroupObj, kRead, kNoId},
                                         {kMask, kRead | kWrite, kNoId},
                                         {kOther, kRead, kNoId}});
  for (const bool withDefault : {false, true}) {
    const std::string label = withDefault ? "a folder with a default ACL" : "a folder without";
    const std::string folder = withDefault ? "acl" : "plain";
    fs::create_directory(dir_ / folder);
    if (withDefault && ::setxattr(Path(folder).c_str(), "system.posix_acl_default", folderDefault.data(),
                                  folderDefault.size(), 0) != 0) {
      GTEST_SKIP() << "no default ACLs here (" << std::strerror(errno) << ")";
    }
    const std::string out = folder + "/out.txt";
    ExpectQuietSuccess(Run({"points.txt", out, "1"}), label + ", unnamed");
    const struct stat unnamed = StatOf(Path(out));
    const std::string unnamedAcl = Attribute(Path(out), "system.posix_acl_access");
    fs::remove(dir_ / out);
    RunOptions traced;
    traced.cwd = dir_.string();
    const std::string refused = RefusingUnnamedFile({"points.txt", out, "1"}, traced);
    ASSERT_NE(refused, "") << label;
    fs::remove(dir_ / out);
    RunOptions named;
    named.through = Injecting({refused});
    ExpectQuietSuccess(Run({"points.txt", out, "1"}, named), label + ", named");
    EXPECT_EQ(Get(out), kTwoPointsOut) << label;
    EXPECT_EQ(StatOf(Path(out)).st_mode & 07777, unnamed.st_mode & 07777) << label;
    EXPECT_EQ(Attribute(Path(out), "system.posix_acl_access"), unnamedAcl) << label;
    EXPECT_EQ(NamesIn(folder), NameList{"out.txt"}) << label;
  }
}

// A privileged run gives the replacement the old file's owner and group,
// each checked apart: a file of root's in another group keeps that group.
TEST_F(OutputMetadataTest, ARootRunKeepsTheFilesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "a run of root's";
  Put("points.txt", kTwoPoints);
  Put("out.txt", "before");
  ASSERT_EQ(::chown(Path("out.txt").c_str(), 0, kNobody), 0);
  ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}), "root's file in group nogroup");
  EXPECT_EQ(Get("out.txt"), kTwoPointsOut);
  EXPECT_EQ(StatOf(Path("out.txt")).st_uid, 0u);
  EXPECT_EQ(StatOf(Path("out.txt")).st_gid, kNobody);
}

// Attributes of the trusted class are shown to privileged processes only:
// an unprivileged run cannot see them, so its replacement goes without
// them, as the manual says; a privileged one keeps them.
TEST_F(OutputMetadataTest, OnlyAPrivilegedReplacementKeepsTrustedAttributes) {
  if (!CanRunUnprivileged() || ::geteuid() != 0) GTEST_SKIP() << kNoNobody;
  Put("points.txt", kTwoPoints);
  for (const bool privileged : {true, false}) {
    const std::string label = privileged ? "privileged" : "as nobody";
    Put("out.txt", "before");
    fs::permissions(dir_ / "out.txt", fs::perms(0666));
    if (::setxattr(Path("out.txt").c_str(), "trusted.origin", "survey 7", 8, 0) != 0) {
      GTEST_SKIP() << "no trusted attributes here (" << std::strerror(errno) << ")";
    }
    ExpectQuietSuccess(Run({"points.txt", "out.txt", "1"}, privileged ? RunOptions{} : Unprivileged()), label);
    EXPECT_EQ(Get("out.txt"), kTwoPointsOut) << label;
    EXPECT_EQ(Attribute(Path("out.txt"), "trusted.origin"), privileged ? "survey 7" : "(none: No data available)") << label;
  }
}

}  // namespace
}  // namespace kavrin::e2e
