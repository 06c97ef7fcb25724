#include "run/run.h"

#include <cmath>
#include <new>

#include "channel/channel_pass.h"
#include "host/files.h"
#include "points/number_text.h"
#include "points/point_writer.h"

namespace kavrin {

namespace {

std::string Argument(const std::vector<std::string>& args, std::size_t i) {
  return i < args.size() ? args[i] : std::string();
}

// A message that ends the run with status 0. Without a screen (a batch
// run) it would vanish and the run look like a success, so it goes to
// standard error then, as the screen would have shown it; the banner and the
// marks stay dropped.
int EndWithMessage(Console& console, std::string_view message, std::string& standardError) {
  console.WriteLine(message);
  if (!console.ScreenPresent()) standardError.append(message).append("\r\n");
  return 0;
}

int RunSequence(const std::vector<std::string>& args, RunData& data, Console& console, std::string& standardError) {
  console.WriteLine(Banner);
  const std::string inputName = Argument(args, 0);
  const std::string outputName = Argument(args, 1);
  if (inputName.empty() || outputName.empty()) return EndWithMessage(console, SyntaxMessage, standardError);

  data.ChannelWidth = StoreWidth(Argument(args, 2));
  if (data.ChannelWidth == StoredReal()) return EndWithMessage(console, NoWidthMessage, standardError);

  {
    // Read completely and closed before the output is created, so the same
    // name may be given for both.
    InputFile input = InputFile::Open(inputName);
    ReadPoints(input, data.points);
    input.Close();
  }

  OutputFile output = OutputFile::Create(outputName);
  Reduce(data, output, console);
  console.Flush();
  // The last chance to act on a break: after this the result is in place.
  console.CheckBreak();
  output.Commit();
  return 0;
}

}  // namespace

void Reduce(const RunData& data, OutputText& out, Console& console) {
  const PointStore& points = data.points;
  ConsoleMarks marks(points.X.data(), points.Y.data(), out, console);
  KeepPoints(points.X.data(), points.Y.data(), points.PointCount, data.ChannelWidth, marks);
  // The closing line follows two points kept, however reading ended, and a
  // pass when reading stopped on a word.
  const bool closing = points.PointCount == 2 ? marks.PointLines() > 0 : points.PointCount > 2 && points.ReadFailed;
  if (closing) WriteClosingLine(out);
}

RunOutcome Run(const std::vector<std::string>& args, Screen& screen, BreakSignal& breaks) {
  // A run needs two names, so either alone changes no run. Its banner would
  // go to the terminal, past a pager that standard output is piped to.
  if (args.size() == 1 && args[0] == "--help") return {0, Usage, ""};
  if (args.size() == 1 && args[0] == "--version") return {0, Version, ""};
  Console console(screen, breaks);
  RunData data;
  // Made before the run, so that reporting that memory ran out takes none:
  // the allocation that failed may have left nothing to free on the way out.
  RunOutcome outOfMemory{error::OutOfMemory, FatalErrorLine(FatalError(error::OutOfMemory, where::OutOfMemory)), ""};
  try {
    RunOutcome outcome;
    outcome.status = RunSequence(args, data, console, outcome.standardError);
    return outcome;
  } catch (const FatalError& e) {
    console.Flush();  // the marks so far, before the error line is written
    return {e.Number(), FatalErrorLine(e), ""};
  } catch (const std::bad_alloc&) {
    console.Flush();
    return outOfMemory;
  } catch (const BreakRequest&) {
    console.ShowBreak();
    return {BreakStatus, "", ""};
  }
}

}  // namespace kavrin
