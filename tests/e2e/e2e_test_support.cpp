/*
 * Gives each end-to-end test a fresh folder under /tmp, runs the program inside it and reads back
 * what the run left. SetUp must have set dir_ before anything else here is used, since file names
 * are resolved against it. Files are written and read as raw bytes, so CR LF compares exactly.
 */
#include "e2e/e2e_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kavrin::e2e {

namespace fs = std::filesystem;

void E2ETest::SetUp() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char name[] = "/tmp/kavrin-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  dir_ = name;
  // Open to every user, for the runs without privileges.
  fs::permissions(dir_, fs::perms::all);
}

void E2ETest::TearDown() {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
    // Without throwing: a link that the system will not follow for us (in a
    // sticky folder, another user's) cannot be looked through.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      // The iterator enters a folder only when it advances, so access restored here lets it, and
      // remove_all after it, into folders a test had locked.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(dir_, ignored);
}

ProgramRun E2ETest::Run(const std::vector<std::string>& args, RunOptions options) const {
  // Replaces any cwd the caller set; options is a copy, so the caller's own stays as it was.
  options.cwd = dir_.string();
  return RunKavrin(args, options);
}

void E2ETest::Put(const std::string& name, const std::string& bytes) const {
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // run starts.
  std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

std::string E2ETest::Get(const std::string& name) const { return ReadBytes(dir_ / name); }

// Looks at the name itself, so a link whose target is gone still counts.
bool E2ETest::Exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir_ / name)); }

NameList E2ETest::NamesIn(const std::string& folder) const {
  NameList names;
  for (const auto& entry : fs::directory_iterator(dir_ / folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void E2ETest::ExpectError(const ProgramRun& run, int number, const std::string& where, const std::string& label) {
  EXPECT_EQ(run.out, RuntimeErrorLine(number, where)) << label;
  EXPECT_EQ(run.status, number) << label;
  EXPECT_EQ(run.screen, kBanner) << label;
}

void E2ETest::ExpectQuietSuccess(const ProgramRun& run, const std::string& label) {
  EXPECT_EQ(run.status, 0) << label;
  EXPECT_EQ(run.out, "") << label;
  EXPECT_EQ(run.screen, kBanner) << label;
}

std::string RuntimeErrorLine(int number, const std::string& where) {
  char digits[8];
  // Pads to three digits: 2 becomes 002.
  std::snprintf(digits, sizeof digits, "%03d", number);
  return "Runtime error " + std::string(digits) + " at " + where + ".\r\n";
}

void E2ETest::CopyFixture(const std::string& name) const { CopyIn(fs::path(KAVRIN_FIXTURES) / name); }

void E2ETest::CopyIn(const fs::path& source) const {
  fs::copy_file(source, dir_ / source.filename(), fs::copy_options::overwrite_existing);
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // An empty file and a missing one both give an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Records(int n) {
  std::string bytes;
  // Records(2) is "1 -1 0" and "2 -2 0", with no Ende line.
  for (int i = 1; i <= n; ++i) bytes += std::to_string(i) + " " + std::to_string(-i) + " 0\r\n";
  return bytes;
}

}  // namespace kavrin::e2e
