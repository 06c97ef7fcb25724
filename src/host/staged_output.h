// An output that a writer of its own (a GDAL driver) makes as one file, as
// several files side by side (a Shapefile's .shp, .shx, .dbf, .prj, .cpg) or
// as a folder of files, written first into a staging folder beside the
// output's name and put in place only when complete.
//
// What holds: until Commit the output's name and its parts hold what they
// held before. A complete output of one file replaces the old one in a
// single rename, so the name always holds one or the other. An output of
// several files is put in place part by part, each old part (those of the
// new output's names, and the old output's other parts) moved aside into
// the staging folder first; a failure on the way moves every new part out
// and every old part back, so the parts are never a mixture of old and new:
// all new once Commit returns, all old otherwise. A reader that looks while
// the parts are moved may find one missing for that moment.
//
// The staging folder lives beside the output because a rename is atomic only
// within one file system. It goes with the StagedOutput, however the program
// ends: by an error, by a signal the program catches (once it has unwound),
// or by one it cannot (SIGKILL): then the guard, a small process of its own
// that GuardStagedOutputs starts, takes it away, and undoes a Commit cut off
// half way, before it ends itself. Only a power cut or a kill of the guard
// itself can leave it behind, under a hidden name (".kavrin-gis-" and six
// letters) that shows what it is.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin {

// The host's reason why staging or committing an output failed.
class StagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts the guard. Called once, first thing in main, while the process has
// a single thread; without a guard a StagedOutput still cleans up after
// itself except after SIGKILL.
void GuardStagedOutputs();

class StagedOutput {
 public:
  // Makes the staging folder beside `name`. `partExtensions` (".shp",
  // ".dbf", ...) names the parts of a format of several files: the old
  // output's file of each such extension goes along with the new output's
  // file of the same stem, even where the new output has no such part.
  StagedOutput(const std::string& name, std::vector<std::string> partExtensions);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Where the writer is to write: a name in the staging folder with the
  // output name's own last component.
  const std::string& WritePath() const { return writePath_; }

  // Puts what the writer made at WritePath in place of the output name: a
  // file at the name, or, where the writer made a folder, each of its files
  // in the folder of that name. Throws StagingError, with the old output back
  // in place, when it cannot.
  void Commit();

 private:
  std::string destination_;  // the output name as given
  std::string staging_;  // the staging folder
  std::string writePath_;
  std::vector<std::string> partExtensions_;
  bool guarded_ = false;
};

}  // namespace kavrin
