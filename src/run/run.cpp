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

int RunSequence(const std::vector<std::string>& args, RunData& data, Console& console) {
  console.WriteLine(Banner);
  const std::string inputName = Argument(args, 0);
  const std::string outputName = Argument(args, 1);
  if (inputName.empty() || outputName.empty()) {
    console.WriteLine(SyntaxMessage);
    return 0;
  }

  data.ChannelWidth = StoreWidth(Argument(args, 2));
  if (data.ChannelWidth == StoredReal()) {
    console.WriteLine(NoWidthMessage);
    return 0;
  }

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
  Console console(screen, breaks);
  RunData data;
  // Made before the run, so that reporting that memory ran out takes none:
  // the allocation that failed may have left nothing to free on the way out.
  RunOutcome outOfMemory{error::OutOfMemory, FatalErrorLine(FatalError(error::OutOfMemory, where::OutOfMemory))};
  try {
    return {RunSequence(args, data, console), ""};
  } catch (const FatalError& e) {
    console.Flush();  // the marks so far, before the error line is written
    return {e.Number(), FatalErrorLine(e)};
  } catch (const std::bad_alloc&) {
    console.Flush();
    return outOfMemory;
  } catch (const BreakRequest&) {
    console.ShowBreak();
    return {BreakStatus, ""};
  }
}

}  // namespace kavrin
