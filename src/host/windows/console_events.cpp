#include "host/windows/console_events.h"

#include <windows.h>

namespace kavrin {

namespace {

volatile LONG breakSeen = 0;
HANDLE runThread = nullptr;
// Taken by the uncut steps and, for good, by an ending event.
SRWLOCK uncut = SRWLOCK_INIT;

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::InterlockedExchange(&breakSeen, 1);
      if (runThread != nullptr) ::CancelSynchronousIo(runThread);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::AcquireSRWLockExclusive(&uncut);
      // Nothing of the program runs any more: no destructor, no buffer
      // written out, which the run's thread may be in the middle of.
      ::TerminateProcess(::GetCurrentProcess(), ConsoleEvents::EndedStatus);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ConsoleEvents::Install() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &runThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  // Ctrl-C reaches the run even where whoever started it turned it off
  // for its children (a new process group), as SIGINT does on POSIX hosts.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

bool ConsoleEvents::Pending() { return BreakPending(); }

bool BreakPending() { return ::InterlockedCompareExchange(&breakSeen, 0, 0) != 0; }

UncutStep::UncutStep() {
  ::AcquireSRWLockExclusive(&uncut);
}

UncutStep::~UncutStep() { ::ReleaseSRWLockExclusive(&uncut); }

}  // namespace kavrin
