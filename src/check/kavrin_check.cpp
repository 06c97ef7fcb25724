// kavrin-check for hosts without a POSIX shell (Windows): the same lines and
// statuses as the script src/check/kavrin-check. It runs kavrin on its
// golden set (point files, each with a width, and the output files kavrin
// writes for them) and compares every output byte for byte. Each case is
// chosen so that one rounding rule decides its output: a host whose
// arithmetic differs anywhere differs in some case.
//
// Status 0 when every case is identical, 1 when one differs, 2 when kavrin
// or the golden set cannot be used, 130 after Ctrl-C.
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/process.h"
#include "host/programs.h"

namespace {

constexpr char kUsage[] = "usage: kavrin-check [--kavrin PROGRAM] [--golden FOLDER]\n";
constexpr char kHelp[] =
    "Runs kavrin on a golden set of cases, each decided by one rounding rule, and\n"
    "compares every output byte for byte. More in man kavrin-check.\n";
constexpr int kBroken = 2;
constexpr int kBreakStatus = 130;

struct Case {
  std::string name;
  std::string width;
  std::string shows;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// As the shell's `read -r name width shows`: two words, then the rest of
// the line, blanks around it dropped.
Case ReadCase(std::string_view line) {
  Case c;
  std::string* const fields[] = {&c.name, &c.width};
  for (std::string* field : fields) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    *field = std::string(line.substr(0, end));
    line.remove_prefix(end);
  }
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  c.shows = std::string(line);
  return c;
}

std::vector<Case> ReadIndex(const std::string& index) {
  std::vector<Case> cases;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    if (end == std::string::npos) end = index.size();
    Case c = ReadCase(std::string_view(index).substr(start, end - start));
    if (!c.name.empty() && !c.name.starts_with('#')) cases.push_back(std::move(c));
    start = end + 1;
  }
  return cases;
}

// The first line of what kavrin said (a run-time error line), without CR.
std::string FirstLine(const std::string& said) {
  std::string line = said.substr(0, said.find('\n'));
  std::erase(line, '\r');
  return line;
}

int Fail(const std::string& message) {
  kavrin::WriteStandardError("kavrin-check: " + message + "\n");
  return kBroken;
}

int Check(const std::vector<std::string>& args) {
  std::string kavrinProgram;
  std::string golden = kavrin::ProgramFolder() + "/../share/kavrin/check";
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i] == "--help") {
      kavrin::WriteStandardOutput(std::string(kUsage) + kHelp);
      return 0;
    }
    if (args[i] == "--version") {
      kavrin::WriteStandardOutput("kavrin-check " KAVRIN_VERSION "\n");
      return 0;
    }
    if ((args[i] != "--kavrin" && args[i] != "--golden") || i + 1 >= args.size()) {
      kavrin::WriteStandardError(kUsage);
      return kBroken;
    }
    (args[i] == "--kavrin" ? kavrinProgram : golden) = args[i + 1];
  }
  if (kavrinProgram.empty()) {
    kavrinProgram = kavrin::FindCompanion("kavrin");
    if (kavrinProgram.empty()) return Fail("no kavrin next to kavrin-check or on PATH");
  }
  std::string index;
  std::string reason;
  if (!kavrin::ReadWholeFile(golden + "/index.txt", index, reason)) {
    return Fail("no golden set in " + golden + " (index.txt is missing)");
  }

  const kavrin::WorkFolder work;
  if (work.Path().empty()) return Fail("no folder for the outputs");
  kavrin::BreakSignal& breaks = kavrin::ProcessBreak();

  // Without arguments kavrin shows its syntax message and ends with status
  // 0; anything else means it cannot be run here at all. (The script asks
  // for --version and refuses a program that does not name itself kavrin;
  // here a batch file in front of kavrin, as the tests use, gives nothing
  // of kavrin's standard output back under wine, so that cannot be shown.)
  const kavrin::ProgramOutcome probe = kavrin::RunProgram(kavrinProgram, {});
  if (breaks.Pending()) return kBreakStatus;
  if (probe.status != 0) return Fail(kavrinProgram + " cannot be run (status " + std::to_string(probe.status) + ")");

  const std::vector<Case> cases = ReadIndex(index);
  int identical = 0;
  for (const Case& c : cases) {
    const std::string out = work.Path() + "/" + c.name + ".out";
    const kavrin::ProgramOutcome run = kavrin::RunProgram(kavrinProgram, {golden + "/" + c.name + ".txt", out, c.width});
    if (breaks.Pending()) return kBreakStatus;
    std::string problem;
    std::string written;
    std::string expected;
    if (run.status != 0) {
      problem = "status " + std::to_string(run.status);
      if (const std::string said = FirstLine(run.output); !said.empty()) problem += ", " + said;
    } else if (!kavrin::ReadWholeFile(out, written, reason)) {
      problem = "no output file";
    } else if (!kavrin::ReadWholeFile(golden + "/" + c.name + ".out", expected, reason) || written != expected) {
      problem = "the output differs";
    } else {
      ++identical;
      continue;
    }
    kavrin::WriteStandardOutput(c.name + ", width " + c.width + ": " + problem + " -- " + c.shows + "\n");
  }
  if (cases.empty()) return Fail("no cases in " + golden + "/index.txt");
  kavrin::WriteStandardOutput(std::to_string(identical) + " of " + std::to_string(cases.size()) +
                              " identical on this host\n");
  return identical == static_cast<int>(cases.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  kavrin::PrepareRunProcess();
  return Check(kavrin::ProgramArguments(argc, argv));
}
