// A folder of its own for every end-to-end test, and the texts the program
// must show, written out here rather than taken from the program.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace kavrin::e2e {

inline const std::string kBanner = "**************************KAVRIN*****************************\r\n";
inline const std::string kSyntax = "  Syntaxfehler  \r\n";
inline const std::string kNoWidth = "keine Reduzierung, da keine kanalbreite\r\n";
inline const std::string kHome = "\x1b[1;1H";
inline const std::string kEnde = "Ende\r\n";

// The locations of the error line, as the program reports them.
inline const std::string kOpenInput = "0002:0020";
inline const std::string kCreateOutput = "0002:0040";
inline const std::string kWriteOutput = "0002:0050";
inline const std::string kReplaceOutput = "0002:0070";
inline const std::string kReadInput = "0003:0010";
inline const std::string kPointStoreFull = "0003:0030";

// "Runtime error 101 at 0002:0050." and CR LF.
std::string RuntimeErrorLine(int number, const std::string& where);

using NameList = std::vector<std::string>;

// A point line of the output from the two printed fields, e.g. "-1.500".
inline std::string Line(const std::string& x, const std::string& y) {
  auto field = [](const std::string& v) { return std::string(v.size() < 10 ? 10 - v.size() : 0, ' ') + v; };
  return field(x) + field(y) + "\r\n";
}

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs kavrin with this test's folder as working directory.
  ProgramRun Run(const std::vector<std::string>& args, RunOptions options = {}) const;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const;
  std::string Get(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the folder, sorted: shows what a run created or left.
  NameList Names() const { return NamesIn("."); }
  NameList NamesIn(const std::string& folder) const;
  // Copies a file of tests/fixtures into the folder under the same name.
  void CopyFixture(const std::string& name) const;
  // Copies any file into the folder under the same name.
  void CopyIn(const std::filesystem::path& source) const;

  // A failure found before the pass: only the banner is on the screen.
  static void ExpectError(const ProgramRun& run, int number, const std::string& where, const std::string& label);
  static void ExpectQuietSuccess(const ProgramRun& run, const std::string& label);

  std::filesystem::path dir_;
};

// The whole file, as bytes.
std::string ReadBytes(const std::filesystem::path& path);

// The file's inode number, 0 when there is no file: shows whether a name
// still holds the same file.
ino_t Inode(const std::string& path);

// A point file of n records (i, -i, 0), CR LF lines.
std::string Records(int n);

}  // namespace kavrin::e2e
