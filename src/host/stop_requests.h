// The signals that end a process by default (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, ...) taken as requests to stop: each is only noted, the
// program looks at StopRequested between its steps, unwinds (which removes
// what it staged) and then ends with EndAsStopRequested exactly as the signal
// would have ended it, so whoever started it sees the signal. For a program
// whose cleanup is more than a signal handler may do (kavrin-gis's staged
// output of GDAL's writing); kavrin itself cleans up in its handler.
#pragma once

namespace kavrin {

// Takes over each such signal still at its default action; one the caller
// ignores (nohup's SIGHUP) stays ignored. Interrupted system calls are
// restarted, so a library's reads and writes go on undisturbed.
void CatchStopRequests();
bool StopRequested();
// The end the first request's signal asked for; returns only when none came.
void EndAsStopRequested();

}  // namespace kavrin
