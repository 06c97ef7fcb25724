#include "host/posix/ending_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace kavrin {
namespace {

// From another process, as kill(1) sends it.
void SentByAnother(int sig) {
  const pid_t self = ::getpid();
  const pid_t sender = ::fork();
  if (sender == 0) {
    ::kill(self, sig);
    ::_exit(0);
  }
  ::waitpid(sender, nullptr, 0);
}

// A write to a pipe whose reader has gone: the kernel raises SIGPIPE.
void OwnWriteToAPipeWithoutAReader() {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(3);
  ::close(ends[0]);
  if (::write(ends[1], "x", 1) != -1) ::_exit(4);
}

struct WaitingCase {
  const char* name;
  std::function<void()> whileHeld;
  bool ending;   // what EndingSignalWaiting says
  int killedBy;  // the signal the process then ends by, or 0: it carries on
};

const WaitingCase kWaitingCases[] = {
    {"nothing", [] {}, false, 0},
    {"SIGPIPE of our own write", OwnWriteToAPipeWithoutAReader, false, 0},
    {"SIGPIPE sent by another process", [] { SentByAnother(SIGPIPE); }, true, SIGPIPE},
    {"SIGTERM sent by another process", [] { SentByAnother(SIGTERM); }, true, SIGTERM},
    {"SIGTERM after our own SIGPIPE",
     [] {
       OwnWriteToAPipeWithoutAReader();
       SentByAnother(SIGTERM);
     },
     true, SIGTERM},
};

// In a child of its own, which takes over the ending signals: what the
// scope's end then does with the signal is part of what is shown.
TEST(HeldSignalsTest, AnEndingSignalIsWaitingExactlyWhenOneWouldEndTheRun) {
  for (const WaitingCase& c : kWaitingCases) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      EndingSignals::Install();
      {
        HeldSignals held;
        c.whileHeld();
        const char ending = held.EndingSignalWaiting() ? 'y' : 'n';
        if (::write(report[1], &ending, 1) != 1) ::_exit(5);
      }
      ::_exit(0);
    }
    ::close(report[1]);
    char ending = '?';
    EXPECT_EQ(::read(report[0], &ending, 1), 1) << c.name;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(ending, c.ending ? 'y' : 'n') << c.name;
    if (c.killedBy == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.killedBy) << c.name << ": status " << status;
    }
  }
}

}  // namespace
}  // namespace kavrin
