// The whole run in-process on real files: a width and a point file from the
// input, then the status, the error line, the files left in the folder and
// the output file's lines.
//
// Input: one byte of flags (bit 0: the output name is the input name), the
// width text up to a NUL (at most 40 bytes), the point file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/files.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/point_reader.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;

std::string folderName;

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(folderName, ignored);
}

// One folder per process, on tmpfs when there is one: every successful run
// syncs its output, which costs nothing there.
const std::string& Folder() {
  if (folderName.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp
                       : fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : "/tmp";
    std::string name = base + "/kavrin-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(name.data()) != nullptr);
    folderName = name;
    std::atexit(RemoveFolder);
  }
  return folderName;
}

void EmptyFolder() {
  for (const auto& entry : fs::directory_iterator(Folder())) fs::remove_all(entry.path());
}

std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::optional<std::string> Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsHex(char c) { return kavrin::fuzz::IsDigit(c) || (c >= 'A' && c <= 'F'); }

// "Runtime error NNN at XXXX:XXXX." and CR LF, NNN being `status`.
bool IsErrorLine(std::string_view text, int status) {
  char head[24];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", status);
  const std::string_view prefix(head);
  if (text.size() != prefix.size() + 12 || text.substr(0, prefix.size()) != prefix) return false;
  const std::string_view at = text.substr(prefix.size());
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    if (!IsHex(at[i])) return false;
  }
  return at[4] == ':' && at.substr(9) == ".\r\n";
}

std::string ErrorLine(const kavrin::FatalError& e) { return kavrin::FatalErrorLine(e); }

std::string PointLine(const kavrin::PointStore& s, int k) {
  const auto i = static_cast<std::size_t>(k);
  return kavrin::FormatFixed(s.X[i]) + kavrin::FormatFixed(s.Y[i]);
}

// The output file against the points read: the line forms, and which
// points may appear where (kavrin.1, THE OUTPUT FILE).
void CheckOutput(std::string_view text, const kavrin::PointStore& store, bool negativeWidth) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos);  // nothing after the last line end
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  const bool ende = !lines.empty() && lines.back() == "Ende";
  if (ende) lines.pop_back();
  for (std::string_view line : lines) FUZZ_CHECK(kavrin::fuzz::IsPointLine(line));

  const int count = store.PointCount;
  if (count < 2) {
    FUZZ_CHECK(lines.empty() && !ende);
    return;
  }
  if (count == 2) {
    FUZZ_CHECK(lines.empty() == !ende);
    const kavrin::Working dx = LoadStored(store.X[1]) - LoadStored(store.X[2]);
    const kavrin::Working dy = LoadStored(store.Y[1]) - LoadStored(store.Y[2]);
    // Clear of the 1.0 threshold either way.
    if (kavrin::Fabs(dx) > 2 || kavrin::Fabs(dy) > 2) FUZZ_CHECK(!lines.empty());
    if (kavrin::Fabs(dx) < 0.5L && kavrin::Fabs(dy) < 0.5L) FUZZ_CHECK(lines.empty());
    if (!lines.empty()) {
      FUZZ_CHECK(lines.size() == 2 && lines[0] == PointLine(store, 1) &&
                 lines[1] == PointLine(store, 2));
    }
    return;
  }
  FUZZ_CHECK(ende == store.ReadFailed);
  FUZZ_CHECK(lines.size() >= 3);
  FUZZ_CHECK(lines[0] == PointLine(store, 1) && lines[1] == PointLine(store, 2));
  FUZZ_CHECK(lines.back() == PointLine(store, count));
  // The kept points in between are points 3 to count - 1, in order.
  int next = 3;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    while (next < count && PointLine(store, next) != lines[i]) ++next;
    FUZZ_CHECK(next < count);
    ++next;
  }
  if (negativeWidth) FUZZ_CHECK(lines.size() == static_cast<std::size_t>(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool sameName = (data[0] & 1) != 0;
  const bool noScreen = (data[0] & 2) != 0;  // a batch run: no terminal
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.substr(0, 41).find('\0');
  const std::string width(rest.substr(0, nul == std::string_view::npos ? 40 : nul));
  const std::string_view file =
      rest.substr(std::min(rest.size(), width.size() + (nul == std::string_view::npos ? 0 : 1)));

  EmptyFolder();
  const std::string input = Folder() + "/in.txt";
  const std::string output = sameName ? input : Folder() + "/out.txt";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    FUZZ_CHECK(out.good());
  }

  // What the run must come to, from the pieces it is made of.
  int expectedError = 0;
  std::string expectedLine;
  bool widthUsable = false;
  bool negativeWidth = false;
  static kavrin::PointStore store;  // large
  store = kavrin::PointStore{};
  try {
    const kavrin::StoredReal w =
        kavrin::Store(kavrin::ParseNumber(width).value, kavrin::where::StoreWidth);
    widthUsable = w != kavrin::StoredReal();
    negativeWidth = w < kavrin::StoredReal();
    if (widthUsable) {
      kavrin::MemoryReader reader(file);
      kavrin::ReadPoints(reader, store);
    }
  } catch (const kavrin::FatalError& e) {
    expectedError = e.Number();
    expectedLine = ErrorLine(e);
  }

  kavrin::MemoryScreen screen;
  screen.present = !noScreen;
  kavrin::NoBreak noBreak;
  const kavrin::RunOutcome outcome = kavrin::Run({input, output, width}, screen, noBreak);

  const std::string bannerLine = std::string(kavrin::Banner) + "\r\n";
  FUZZ_CHECK(screen.bytes.starts_with(bannerLine));
  if (outcome.status == 0) {
    FUZZ_CHECK(outcome.standardOutput.empty());
  } else {
    FUZZ_CHECK(IsErrorLine(outcome.standardOutput, outcome.status));
  }
  if (expectedError != 0) {
    FUZZ_CHECK(outcome.status == expectedError);
    FUZZ_CHECK(outcome.standardOutput == expectedLine);
  } else if (!widthUsable) {
    FUZZ_CHECK(outcome.status == 0);
    FUZZ_CHECK(screen.bytes == bannerLine + kavrin::NoWidthMessage + "\r\n");
  } else if (outcome.status != 0) {
    // Only a distance or the two-point length can still be too large.
    FUZZ_CHECK(outcome.status == 205 && store.PointCount >= 2);
    const std::string_view where = std::string_view(outcome.standardOutput).substr(21, 9);
    FUZZ_CHECK(where == "0002:0080" || where == "0004:0010" || where == "0004:0020" ||
               where == "0004:0030" || where == "0004:0040");
  }

  // The message, and only it, also on standard error when there is no screen.
  const bool message = expectedError == 0 && !widthUsable;
  FUZZ_CHECK(outcome.standardError ==
             (message && noScreen ? std::string(kavrin::NoWidthMessage) + "\r\n" : std::string()));

  // The folder holds the input and, after a run that wrote one, the output.
  const bool wrote = outcome.status == 0 && widthUsable;
  std::set<std::string> expectedNames{"in.txt"};
  if (wrote && !sameName) expectedNames.insert("out.txt");
  FUZZ_CHECK(Entries() == expectedNames);

  if (!wrote || !sameName) FUZZ_CHECK(Contents(input) == std::string(file));
  if (wrote) {
    const std::optional<std::string> result = Contents(output);
    FUZZ_CHECK(result.has_value());
    CheckOutput(*result, store, negativeWidth);
  }
  EmptyFolder();
  return 0;
}
