// What the Windows kavrin-check needs of its host: the programs it runs and
// the folder it works in (its standard streams are process.h's). (On POSIX hosts kavrin-check is a
// shell script, src/check/kavrin-check, and nothing implements these.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

struct ProgramOutcome {
  // The exit status, as a POSIX shell sees it (the low 8 bits); for a
  // program that could not be started, what such a shell gives for it: 127
  // where there is no such program, 126 where the file is no program this
  // host runs.
  int status = 0;
  std::string output;  // standard output and standard error together
};

// Runs `program` with `args` (each whole, in UTF-8) and waits for it, with
// no screen (its screen text is dropped) and no input. Ctrl-C ends the wait:
// the program is stopped and the caller sees the break pending.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args);

// The program `name` beside this one, else the one the PATH finds; empty
// when there is none.
std::string FindCompanion(const std::string& name);

// The folder this program lies in.
std::string ProgramFolder();

// A new folder for the run's files, removed with everything in it when its
// owner goes.
class WorkFolder {
 public:
  WorkFolder();  // its Path is empty when none could be made
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kavrin
