// The staged output on POSIX. The staging folder holds
//
//   new/    what the writer made (WritePath is new/<the name's last part>)
//   old/    the old output's parts, moved aside during a Commit
//   plan    written before the first part is moved: the destination folder,
//           then one line a part, "N name" for a new part (its old one, if
//           any, goes aside first) and "O name" for an old part that only
//           goes aside, and "made" where Commit made the destination folder
//   done    made once every part is in place
//
// Undoing a Commit (UndoCommit) needs nothing but these, so that the guard
// can do it after the program itself is gone: a new part missing from new/
// has been moved to the destination and comes out again; an old part found
// in old/ goes back. Each move is one rename, and the plan is on the disk
// before the first of them, so every state a Commit can be cut off in is
// one of these.
#include "host/staged_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>

#include "host/posix/file_calls.h"

namespace kavrin {

namespace {

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

[[noreturn]] void Refuse(const std::string& what, int err = errno) { throw StagingError(Reason(what, err)); }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's entries, sorted; false when it cannot be read.
bool ListEntries(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  names.clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (!ListEntries(folder, names)) Refuse("cannot read " + folder);
  return names;
}

// Everything under `path`, and it; quietly, for the way out.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  std::vector<std::string> names;
  if (ListEntries(path, names)) {
    for (const std::string& name : names) RemoveTree(path + "/" + name);
  }
  ::rmdir(path.c_str());
}

// The data of a file, or of a folder's entries, on the disk.
void SyncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Refuse("cannot open " + path);
  const int failed = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  // A folder of a file system that cannot sync one says EINVAL.
  if (failed != 0 && failed != EINVAL) Refuse("cannot write " + path + " to the disk", failed);
}

void Move(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Refuse("cannot rename " + from + " to " + to);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Part {
  char kind;  // 'N' or 'O'
  std::string name;
};

struct Plan {
  std::string destination;  // the folder the parts go in
  bool made = false;
  std::vector<Part> parts;
};

void WritePlan(const std::string& staging, const Plan& plan) {
  std::string text = plan.destination + "\n";
  if (plan.made) text += "made\n";
  for (const Part& part : plan.parts) text += std::string(1, part.kind) + " " + part.name + "\n";
  const std::string path = staging + "/plan";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Refuse("cannot create " + path);
  Descriptor file(fd);
  try {
    WriteAll(fd, text);
  } catch (const FatalError&) {
    Refuse("cannot write " + path);
  }
  if (::fsync(fd) != 0) Refuse("cannot write " + path + " to the disk");
}

// Reads a plan back; a name holds no line end (Commit refuses one that does).
bool ReadPlan(const std::string& staging, Plan& plan) {
  std::ifstream in(staging + "/plan");
  if (!in || !std::getline(in, plan.destination)) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "made") {
      plan.made = true;
    } else if (line.size() > 2 && (line[0] == 'N' || line[0] == 'O') && line[1] == ' ') {
      plan.parts.push_back({line[0], line.substr(2)});
    }
  }
  return true;
}

// Back to the old parts, from whatever state a Commit stopped in; then the
// staging folder goes. Quiet: it runs on the ways out.
void UndoCommit(const std::string& staging) {
  Plan plan;
  if (!Exists(staging + "/done") && ReadPlan(staging, plan)) {
    for (auto part = plan.parts.rbegin(); part != plan.parts.rend(); ++part) {
      const std::string at = plan.destination + "/" + part->name;
      const std::string old = staging + "/old/" + part->name;
      if (part->kind == 'N' && !Exists(staging + "/new/" + part->name)) ::unlink(at.c_str());
      if (Exists(old)) ::rename(old.c_str(), at.c_str());
    }
    if (plan.made) ::rmdir(plan.destination.c_str());
  }
  RemoveTree(staging);
}

// The guard's end of its pipe to the program, or -1.
int guardPipe = -1;

void TellGuard(const std::string& line) {
  if (guardPipe < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(guardPipe, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a guard that is gone guards nothing
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The guard: reads "G folder" (guard it) and "R" (released) lines until the
// program's end of the pipe closes, which it does however the program ends,
// and then undoes and removes a folder still guarded.
[[noreturn]] void RunGuard(int in) {
  // Signals that reach the program's whole process group (a Ctrl-C at the
  // terminal) must not end the guard before its work.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_IGN);
  }
  std::string guarded, pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      if (line.rfind("G ", 0) == 0) guarded = line.substr(2);
      if (line == "R") guarded.clear();
    }
  }
  if (!guarded.empty()) UndoCommit(guarded);
  ::_exit(0);
}

std::string NewStagingFolder(const std::string& folder) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t noise = 0;
    if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      noise = static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(::getpid()) << 32;
    }
    std::string name = folder + "/.kavrin-gis-";
    for (int i = 0; i < 6; ++i, noise /= sizeof kLetters - 1) name += kLetters[noise % (sizeof kLetters - 1)];
    if (::mkdir(name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) Refuse("cannot make a staging folder in " + folder);
  }
  Refuse("cannot make a staging folder in " + folder, EEXIST);
}

}  // namespace

void GuardStagedOutputs() {
  if (guardPipe >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (pid == 0) {
    // Standard output and error stay open, so that whoever reads them to
    // their end also waits for the guard's work; nothing else of the
    // program's stays open in it.
    const int in = ::dup2(ends[0], 3);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in != 3 || nothing < 0 || ::dup2(nothing, 0) != 0) ::_exit(0);
    ::close_range(4, ~0U, 0);
    RunGuard(3);
  }
  ::close(ends[0]);
  guardPipe = ends[1];
}

StagedOutput::StagedOutput(const std::string& name, std::vector<std::string> partExtensions)
    : destination_(name), partExtensions_(std::move(partExtensions)) {
  staging_ = NewStagingFolder(DirName(name));
  TellGuard("G " + staging_ + "\n");
  guarded_ = true;
  for (const char* sub : {"/new", "/old"}) {
    if (::mkdir((staging_ + sub).c_str(), 0700) != 0) {
      const int err = errno;
      UndoCommit(staging_);
      TellGuard("R\n");
      Refuse("cannot make a staging folder in " + DirName(name), err);
    }
  }
  writePath_ = staging_ + "/new/" + BaseName(name);
}

StagedOutput::~StagedOutput() {
  if (!guarded_) return;
  UndoCommit(staging_);
  TellGuard("R\n");
}

void StagedOutput::Commit() {
  const std::string made = staging_ + "/new";
  const std::vector<std::string> top = Entries(made);
  Plan plan;
  std::string from = made;  // the folder the new parts are in
  const std::string own = BaseName(destination_);
  if (IsFolder(writePath_)) {
    // A folder of files: they go into the folder of the output name, which
    // may hold other files too.
    if (top.size() != 1) throw StagingError("the output is a folder and files beside it: " + destination_);
    from = writePath_;
    plan.destination = destination_;
    plan.made = !IsFolder(destination_);
  } else {
    if (std::find(top.begin(), top.end(), own) == top.end()) {
      throw StagingError("the driver wrote nothing at " + destination_);
    }
    plan.destination = DirName(destination_);
  }
  const std::vector<std::string> parts = Entries(from);
  for (const std::string& part : parts) {
    if (part.find('\n') != std::string::npos) throw StagingError("a part's name holds a line end: " + part);
    if (IsFolder(from + "/" + part)) throw StagingError("the output holds a folder, " + part);
    SyncPath(from + "/" + part);
    plan.parts.push_back({'N', part});
  }
  // The old output's other parts: those of each new part's stem.
  for (const std::string& part : parts) {
    for (const std::string& ext : partExtensions_) {
      if (!EndsWith(part, ext)) continue;
      const std::string stem = part.substr(0, part.size() - ext.size());
      for (const std::string& other : partExtensions_) {
        const std::string name = stem + other;
        const bool listed = std::any_of(plan.parts.begin(), plan.parts.end(),
                                        [&](const Part& p) { return p.name == name; });
        if (!listed && Exists(plan.destination + "/" + name)) plan.parts.push_back({'O', name});
      }
      break;
    }
  }

  if (plan.parts.size() == 1 && !plan.made) {
    // One file: one rename, which the guard has nothing to undo in.
    Move(from + "/" + parts[0], plan.destination + "/" + parts[0]);
  } else {
    if (from != made) {
      // The guard's undoing finds the new parts in new/ itself.
      for (const std::string& part : parts) Move(from + "/" + part, made + "/" + part);
      ::rmdir(from.c_str());
    }
    WritePlan(staging_, plan);
    SyncPath(staging_);
    try {
      // After the plan, which has the folder taken away again on a failure.
      if (plan.made && ::mkdir(destination_.c_str(), 0777) != 0) Refuse("cannot make the folder " + destination_);
      for (const Part& part : plan.parts) {
        const std::string at = plan.destination + "/" + part.name;
        if (Exists(at)) Move(at, staging_ + "/old/" + part.name);
        if (part.kind == 'N') Move(made + "/" + part.name, at);
      }
      const int done = ::open((staging_ + "/done").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (done < 0) Refuse("cannot finish the output " + destination_);
      ::close(done);
    } catch (const StagingError&) {
      UndoCommit(staging_);
      TellGuard("R\n");
      guarded_ = false;
      throw;
    }
  }
  // The renames on the disk too, where the folder can say so; the output is
  // in place whichever way this goes.
  if (const int fd = ::open(plan.destination.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  RemoveTree(staging_);
  TellGuard("R\n");
  guarded_ = false;
}

}  // namespace kavrin
