// StagedOutput on this host's files: what the output name and its folder
// hold after a commit, after a refused commit and after no commit.
#include "host/staged_output.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kavrin {
namespace {

// A folder of its own for each case, with what it holds as name -> text.
class Folder {
 public:
  // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
  // pointer to a literal.
  Folder() {
    char name[] = "/tmp/kavrin-staged-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  // Removes the whole tree, with whatever a case left in it.
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file when
  // Put returns. A folder in the name must already exist.
  void Put(const std::string& name, const std::string& text) const { std::ofstream(*this / name) << text; }
  // Every file under the folder, a path relative to it each.
  std::map<std::string, std::string> Holds() const {
    std::map<std::string, std::string> files;
    Walk(path_, "", files);
    return files;
  }

 private:
  // Goes down the tree and gathers files under their path from the top, such as "layers/a.shp". A
  // folder shows up through the files in it; an empty one adds no entry.
  static void Walk(const std::string& at, const std::string& prefix, std::map<std::string, std::string>& files) {
    DIR* dir = ::opendir(at.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // Without this the walk would enter the same folder again and climb out of the tree through
      // its parent.
      if (name == "." || name == "..") continue;
      // lstat doesn't follow links, so a link to a folder isn't walked into.
      struct stat st {};
      ::lstat((at + "/" + name).c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        Walk(at + "/" + name, prefix + name + "/", files);
      } else {
        std::ifstream in(at + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        files[prefix + name] = text.str();
      }
    }
    ::closedir(dir);
  }
  std::string path_;
};

using Files = std::map<std::string, std::string>;
const std::vector<std::string> kShapefile = {".shp", ".shx", ".dbf", ".prj", ".cpg"};

// One run of StagedOutput: the folder is filled from `before`, `written` is staged, and after the
// commit the folder must hold exactly `after`.
struct CommitCase {
  const char* name;
  Files before;  // the folder before the run
  std::string output;  // the output name in it
  std::vector<std::string> parts;  // the part extensions
  Files written;  // what the writer makes, relative to WritePath's folder
  Files after;
};

const CommitCase kCommits[] = {
    {"a new file", {}, "out.gpkg", {}, {{"out.gpkg", "new"}}, {{"out.gpkg", "new"}}},
    {"a file replaced, its neighbours left alone", {{"out.gpkg", "old"}, {"notes.txt", "mine"}}, "out.gpkg", {},
     {{"out.gpkg", "new"}}, {{"out.gpkg", "new"}, {"notes.txt", "mine"}}},
    {"a Shapefile's parts replaced, and the old parts the new one lacks go with it",
     {{"r.shp", "old"}, {"r.shx", "old"}, {"r.dbf", "old"}, {"r.prj", "old"}, {"r.cpg", "old"}, {"s.shp", "other"},
      {"r.txt", "mine"}},
     "r.shp", kShapefile, {{"r.shp", "new"}, {"r.shx", "new"}, {"r.dbf", "new"}},
     {{"r.shp", "new"}, {"r.shx", "new"}, {"r.dbf", "new"}, {"s.shp", "other"}, {"r.txt", "mine"}}},
    {"a folder of Shapefiles into a new folder", {}, "layers", kShapefile,
     {{"layers/a.shp", "new"}, {"layers/a.dbf", "new"}, {"layers/b.shp", "new"}},
     {{"layers/a.shp", "new"}, {"layers/a.dbf", "new"}, {"layers/b.shp", "new"}}},
    {"a folder of Shapefiles into a folder that holds more", {{"layers/a.shp", "old"}, {"layers/a.prj", "old"},
      {"layers/c.shp", "other"}}, "layers", kShapefile, {{"layers/a.shp", "new"}, {"layers/a.dbf", "new"}},
     {{"layers/a.shp", "new"}, {"layers/a.dbf", "new"}, {"layers/c.shp", "other"}}},
};

// What a writer does at WritePath: the files of `written`, the first
// component of each name being WritePath's own.
void Write(const StagedOutput& staged, const std::string& output, const Files& written) {
  // Cuts the output name off the end of WritePath, leaving the staging folder with its slash. This
  // relies on WritePath ending in the same name as the output, "r.shp" for instance.
  const std::string folder = staged.WritePath().substr(0, staged.WritePath().size() - output.size());
  for (const auto& [name, text] : written) {
    const std::size_t slash = name.find('/');
    // For a second file in the same folder mkdir fails because the folder is there, which does no
    // harm. One level is made, as much as the commit cases need.
    if (slash != std::string::npos) ::mkdir((folder + name.substr(0, slash)).c_str(), 0777);
    std::ofstream(folder + name) << text;
  }
}

TEST(StagedOutputTest, CommitPutsEveryPartInPlace) {
  for (const CommitCase& c : kCommits) {
    // A new folder for each case, so that files of one can't turn up in the next.
    Folder folder;
    for (const auto& [name, text] : c.before) {
      if (name.find('/') != std::string::npos) ::mkdir((folder / name.substr(0, name.find('/'))).c_str(), 0777);
      folder.Put(name, text);
    }
    {
      // The inner scope ends staged before the folder is compared. As Holds lists hidden names
      // too, a staged file left behind would break the equality.
      StagedOutput staged(folder / c.output, c.parts);
      Write(staged, c.output, c.written);
      staged.Commit();
    }
    EXPECT_EQ(folder.Holds(), c.after) << c.name;
  }
}

TEST(StagedOutputTest, WithoutACommitNothingChanges) {
  Folder folder;
  folder.Put("r.shp", "old");
  folder.Put("r.dbf", "old");
  {
    StagedOutput staged(folder / "r.shp", kShapefile);
    Write(staged, "r.shp", {{"r.shp", "new"}, {"r.dbf", "new"}, {"r.shx", "new"}});
    // The staging folder is hidden beside the output, until the end.
    EXPECT_EQ(staged.WritePath().rfind(folder / ".kavrin-gis-", 0), 0U) << staged.WritePath();
  }
  EXPECT_EQ(folder.Holds(), (Files{{"r.shp", "old"}, {"r.dbf", "old"}}));
}

TEST(StagedOutputTest, ARefusedCommitLeavesTheOldOutput) {
  struct Refusal {
    const char* name;
    Files written;
    std::string message;
  };
  // Each message is a piece to be found in what() and not the whole text, since the first one goes
  // on with a path.
  const Refusal refusals[] = {
      {"the writer wrote nothing at the name", {{"other.shp", "new"}}, "the driver wrote nothing at "},
      {"a folder among the parts", {{"layers/a.shp", "new"}, {"layers/deeper/b.shp", "new"}},
       "the output holds a folder, deeper"},
  };
  for (const Refusal& r : refusals) {
    Folder folder;
    // The first name written tells which kind of output the case has: "layers/a.shp" has a slash,
    // so the output is the folder "layers"; "other.shp" has none, so it is "r.shp", a name that
    // nothing is then written at.
    const std::string output = r.written.begin()->first.find('/') != std::string::npos ? "layers" : "r.shp";
    folder.Put("r.shp", "old");
    StagedOutput staged(folder / output, kShapefile);
    Write(staged, output, {});
    for (const auto& [name, text] : r.written) {
      const std::string base = staged.WritePath().substr(0, staged.WritePath().size() - output.size());
      // Makes the folder at each slash in turn, "layers" and then "layers/deeper", because mkdir
      // makes one level at a time and Write stops at the first.
      for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        ::mkdir((base + name.substr(0, slash)).c_str(), 0777);
      }
      std::ofstream(base + name) << text;
    }
    try {
      staged.Commit();
      ADD_FAILURE() << r.name << ": committed";
    } catch (const StagingError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.name << ": " << e.what();
    }
    // Asks for the old file alone and not the whole folder: staged is still alive here, so its
    // staging folder may still hold files.
    EXPECT_EQ(folder.Holds().at("r.shp"), "old") << r.name;
  }
}

TEST(StagedOutputTest, NoFolderToStageIn) {
  // The constructor itself has to throw, before there is a path to give to a writer.
  EXPECT_THROW(StagedOutput("/tmp/kavrin-no-such-folder/out.gpkg", {}), StagingError);
}

}  // namespace
}  // namespace kavrin
