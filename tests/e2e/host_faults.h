// Faults the host does not produce on its own, for the end-to-end tests.
//
// Errors and signals at a chosen system call are injected with Debian's
// strace (`strace --inject`, installed by scripts/setup): kavrin runs under
// strace, which makes the n-th call of a kind fail with an error number, or
// delivers a signal as it is entered. Mounts (a bind-mounted file, a small
// file system of a given kind) are made in a mount namespace of the test
// process alone, so nothing outside it ever sees them; that needs root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace kavrin::e2e {

// The point file of two points five apart, and its result (50 bytes).
inline const std::string kTwoPoints = "0 0 0\r\n5 0 0\r\nEnde\r\n";
inline const std::string kTwoPointsOut = "     0.000     0.000\r\n     5.000     0.000\r\nEnde\r\n";

// Root passes every permission check, so the runs that must meet one run as
// nobody; without root they run as the user.
RunOptions Unprivileged();
bool CanRunUnprivileged();
inline const char kNoNobody[] = "running as user nobody (65534) is not possible here, so permissions cannot be tested";

inline const char kNoStrace[] = "strace is not installed (scripts/setup installs it), so no fault can be injected";

bool HaveStrace();

// The command to run kavrin through for these injections, each in strace's
// form: "fsync:error=EIO:when=1", "ftruncate:signal=TERM".
std::vector<std::string> Injecting(const std::vector<std::string>& injections);

// The trace of a run of kavrin with `options` (in the folder options.cwd
// names): one line per call of the comma-separated `syscalls`, in a run
// that meets `injections` (as for Injecting; strace injects only into calls
// it traces, so each must be among `syscalls`).
std::vector<std::string> Trace(const std::vector<std::string>& args, RunOptions options, const std::string& syscalls,
                               const std::vector<std::string>& injections = {});

// The number, counted from 1 among the calls of `syscall` in `trace`, of the
// first whose line contains `marker`; 0 when none. A run of a build linked
// at run time makes calls of its own before main (the loader reads and
// closes libraries), so a call is picked by what it does, not by its place.
// Only calls after the first line containing `after` count as found.
int CallNumber(const std::vector<std::string>& trace, const std::string& syscall, const std::string& marker,
               const std::string& after = "");

// The injection that makes a run with `args` and `options` put its result
// into a named temporary file, as where the folder takes no unnamed one
// (NFS, SMB, FUSE): its unnamed file refused as such a file system refuses
// it. Empty when the run makes no unnamed file. The traced run writes its
// output as any run would.
std::string RefusingUnnamedFile(const std::vector<std::string>& args, const RunOptions& options);

// The descriptor the first traced openat of a name containing `marker`
// returned, as "N"; empty when none.
std::string OpenedAs(const std::vector<std::string>& trace, const std::string& marker);

// Gives the test process a mount namespace of its own; on failure `why`
// says what the host refused.
bool OwnMountNamespace(std::string& why);

// Runs a shell command (mkfs, mount) in the test's mount namespace; true
// when it succeeded, else `why` holds its output.
bool Shell(const std::string& command, std::string& why);

}  // namespace kavrin::e2e

namespace kavrin::e2e {

// A second process that swaps two names in a folder for as long as it
// lives (renameat2 with RENAME_EXCHANGE, over and over), as user `uid`:
// a hostile user racing the runs. The second name holds a file when it
// starts; where a run replaced that file or the link, it is put back now
// and then, and the other name becomes a link to `linkTarget` again. Only
// system calls run in it, as the test process may have threads.
class Swapper {
 public:
  Swapper(const std::string& folder, const std::string& first, const std::string& second, const std::string& linkTarget,
          uid_t uid);
  ~Swapper();
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_ = -1;
};

// Sets fs.protected_symlinks to 1 for its lifetime, as Debian has it: in a
// sticky folder that others may write, a link is followed only by its owner
// or the folder's. The setting is the machine's, so the tests that need it
// count themselves in a file under a lock, and the last one out restores
// what was there (a test that dies holding it leaves 1). False from Held()
// where it cannot be set (not root).
class ProtectedSymlinks {
 public:
  ProtectedSymlinks();
  ~ProtectedSymlinks();
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace kavrin::e2e
