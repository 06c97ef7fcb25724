// kavrin-plot: one SVG picture of a point file and of the reduced point file
// kavrin made from it, so a user can see what a channel width does before
// choosing one; or, with --widths, one page (or a table) of the point file
// reduced with each width of a list, by kavrin's own reduction in this
// process. The result goes to standard output, or with -o to a file. Bad
// input, or memory running out, stops it with a message on standard error
// and status 1 before anything is written; a wrong command line gives the
// usage and status 2, and so does a picture or page that would go to a
// terminal.
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/process.h"
#include "plot/plot_command.h"
#include "plot/plot_input.h"
#include "plot/svg_picture.h"
#include "plot/width_page.h"
#include "plot/widths.h"
#include "points/fatal_error.h"

#ifndef KAVRIN_VERSION
#error "KAVRIN_VERSION is set by the build"
#endif

namespace {

using kavrin::plot::PlotError;
using kavrin::plot::Request;

constexpr char Usage[] =
    "usage: kavrin-plot [-o FILE] <point file> <reduced point file>\n"
    "       kavrin-plot --widths LIST [-o FILE] <point file>\n"
    "       kavrin-plot --widths LIST --table [-o FILE] <point file>\n"
    "       kavrin-plot --widths LIST --keep N [-o FILE] <point file>\n"
    "       kavrin-plot --help | --version\n"
    "Writes an SVG picture of a point file (thin line) and of the reduced point\n"
    "file kavrin made from it (bold line, its points as dots), with equal axes\n"
    "and scaled to fit. With --widths, reduces the point file as kavrin does with\n"
    "each width of LIST and writes one HTML page with a slider over them, or with\n"
    "--table one line a width (width, points kept, share, largest distance of a\n"
    "dropped point), or with --keep the largest width that keeps at least N\n"
    "points. LIST is 0.5,1,2 or A..BxN: N widths from A to B spaced evenly on a\n"
    "log scale. The result goes to standard output, or to FILE with -o; a picture\n"
    "or page is not written to a terminal. Options may stand in any order.\n"
    "See man kavrin-plot.\n";

constexpr int BadInput = 1;
constexpr int BadUsage = 2;

// A point file of x y lines is read, but not as its writer meant: said on
// standard error, and the run goes on.
void WarnOfTwoNumbersALine(const std::string& name, std::string_view bytes) {
  if (!kavrin::plot::TwoNumbersALine(bytes)) return;
  std::cerr << "kavrin-plot: warning: every line of " << name
            << " holds two numbers, but kavrin reads three a record (x, y and one it drops), "
               "so its points run across the lines\n";
}

std::string Picture(const std::string& pointName, const std::string& reducedName) {
  using namespace kavrin::plot;
  const std::string bytes = ReadWholeFile(pointName);
  const auto original = ReadPointFile(pointName, bytes);
  if (original.empty()) throw PlotError("no points in " + pointName + ": " + NoPointsReason(bytes));
  WarnOfTwoNumbersALine(pointName, bytes);
  const auto reduced = ReadReducedFile(reducedName, ReadWholeFile(reducedName));
  const Matching matching = MatchReduction(AsPrinted(original), reduced);
  if (matching.mismatch != Matching::npos) {
    throw PlotError(reducedName + ", line " + std::to_string(matching.mismatch + 1) + ": not the next point of " +
                    pointName + " (a point not in it, or out of order)");
  }
  return SvgPicture(original, reduced, pointName, reducedName);
}

// At least one point and at most all of them: kavrin's store holds 1300.
std::size_t LeastKept(const std::string& text) {
  const std::optional<int> n = kavrin::plot::ParseCount(text, 1, kavrin::MaxPoints);
  if (!n) {
    throw PlotError("--keep '" + text + "': not a whole number of points from 1 to " +
                    std::to_string(kavrin::MaxPoints));
  }
  return static_cast<std::size_t>(*n);
}

std::string Widths(const Request& request) {
  using namespace kavrin::plot;
  const WidthList list = ParseWidthList(request.widths);
  const std::size_t least = request.form == Request::Form::Keep ? LeastKept(request.keep) : 0;
  const std::string& name = request.files[0];
  const std::string bytes = ReadWholeFile(name);
  WidthRuns runs(name, bytes);
  if (runs.Original().empty()) throw PlotError("no points in " + name + ": " + NoPointsReason(bytes));
  WarnOfTwoNumbersALine(name, bytes);
  if (request.form == Request::Form::Keep) {
    const auto widest = runs.WidestKeeping(list, least);
    if (!widest) throw PlotError("no width of " + request.widths + " keeps at least " + CountText(least, "point"));
    return widest->text + "\n";
  }
  std::vector<Reduction> reductions;
  for (const Width& width : list.widths) reductions.push_back(runs.For(width));
  if (request.form == Request::Form::Table) return WidthTable(reductions, runs.Original().size());
  return WidthPage(name, runs.Original(), reductions);
}

// The host's failure to write the -o file, in the words of kavrin's manual
// for the run-time error it maps onto.
std::string WhyNotWritten(const kavrin::FatalError& e) {
  using namespace kavrin::error;
  switch (e.Number()) {
    case PathNotFound: return "path not found";
    case TooManyOpenFiles: return "too many open files";
    case AccessDenied: return "access denied";
    case InvalidHandle: return "invalid file handle";
    case DiskWrite: return "disk write error (no space left, or a file size limit)";
    case WriteProtected: return "write-protected";
    case DriveNotReady: return "drive not ready";
    case WriteFault: return "write fault";
    default: return "general failure";
  }
}

// A step of writing the -o file; the host's failure becomes the file's
// refusal, with kavrin's words for it.
template <typename Step>
void OnOutputFile(const std::string& name, Step step) {
  try {
    step();
  } catch (const kavrin::FatalError& e) {
    throw PlotError("cannot write " + name + ": " + WhyNotWritten(e));
  }
}

int Run(const Request& request) {
  try {
    std::optional<kavrin::OutputFile> file;
    // Made before the work, so that a name that cannot be written is told
    // at once; the name keeps what it held until the whole result is there.
    if (request.output) OnOutputFile(*request.output, [&] { file.emplace(kavrin::OutputFile::Create(*request.output)); });
    const std::string text = request.form == Request::Form::Picture ? Picture(request.files[0], request.files[1])
                                                                    : Widths(request);
    if (file) {
      OnOutputFile(*request.output, [&] {
        file->Write(text);
        file->Commit();
      });
    } else if (std::string reason; !kavrin::WriteStandardOutput(text, &reason)) {
      std::cerr << "kavrin-plot: cannot write to standard output: " << reason << '\n';
      return BadInput;
    }
  } catch (const PlotError& e) {
    std::cerr << "kavrin-plot: " << e.Message() << '\n';
    return BadInput;
  } catch (const std::bad_alloc&) {
    // A file far larger than the memory allowed; what was taken is free again.
    std::cerr << "kavrin-plot: out of memory\n";
    return BadInput;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kavrin::PrepareCompanionProcess();
  const kavrin::plot::CommandLine line = kavrin::plot::ParseCommandLine(kavrin::ProgramArguments(argc, argv));
  if (!line.problem.empty()) {
    std::cerr << Usage << "kavrin-plot: " << line.problem << '\n';
    return BadUsage;
  }
  const Request& request = line.request;
  if (request.form == Request::Form::Help || request.form == Request::Form::Version) {
    const std::string text = request.form == Request::Form::Help ? Usage : "kavrin-plot " KAVRIN_VERSION "\n";
    return kavrin::WriteStandardOutput(text) ? 0 : BadInput;
  }
  if (!request.output && kavrin::plot::WritesDocument(request.form) && kavrin::StandardOutputIsTerminal()) {
    const bool page = request.form == Request::Form::Page;
    std::cerr << "kavrin-plot: not writing " << (page ? "an HTML page" : "an SVG picture")
              << " to the terminal; redirect it (> " << (page ? "page.html" : "picture.svg") << ") or give -o "
              << (page ? "page.html" : "picture.svg") << '\n';
    return BadUsage;
  }
  return Run(request);
}
