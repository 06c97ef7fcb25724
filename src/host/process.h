// What kavrin's programs need of their own process, on any host: the
// arguments, the screen and the break of a run, standard output and whether
// it is a terminal.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/break_signal.h"
#include "host/console.h"

namespace kavrin {

// The program's arguments without its name, each one whole as given, in
// UTF-8: on POSIX as the shell split them (argv); a host whose command line
// is one text splits it by its own rules.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Readies the process for a run of kavrin: the keyboard break, the signals
// that end a process (which must still leave no temporary output file), and
// a file size limit, which is to fail the write rather than end the run.
void PrepareRunProcess();

// Readies the process of a companion program that has no break of its own
// (kavrin-plot), which writes its file through OutputFile as a run does: Ctrl-C
// and the other signals that end a process end it as they would by default,
// but leave no temporary output file; a file size limit fails the write.
void PrepareCompanionProcess();

// The run's screen: the terminal, or nothing shown where there is none.
std::unique_ptr<Screen> OpenTerminalScreen();

// The process's keyboard break, once PrepareRunProcess has run.
BreakSignal& ProcessBreak();

// Writes all of `text` to standard output, byte for byte. False when it
// cannot, with the host's words for why in `reason` where one is given.
bool WriteStandardOutput(std::string_view text, std::string* reason = nullptr);
// The same for standard error.
bool WriteStandardError(std::string_view text, std::string* reason = nullptr);

// The processors this process may run on (its affinity, which taskset and
// cgroups narrow), at least 1.
unsigned UsableCores();

// Whether standard output is a terminal (a console window), where a
// companion's picture or page would only scroll by as text.
bool StandardOutputIsTerminal();

// Whether standard error is a terminal, where a person watches a long job's
// progress, and its width in columns (0 when it does not say).
bool StandardErrorIsTerminal();
int StandardErrorColumns();

}  // namespace kavrin
