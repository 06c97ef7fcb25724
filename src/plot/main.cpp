// kavrin-plot: one SVG picture of a point file and of the reduced point file
// kavrin made from it, on standard output, so a user can see what a channel
// width does before choosing one; or, with --widths, one page (or a table)
// of the point file reduced with each width of a list, by kavrin's own
// reduction in this process. Bad input, or memory running out, stops it with
// a message on standard error and status 1 before anything is written; a
// wrong command line gives the usage and status 2.
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.h"
#include "plot/plot_input.h"
#include "plot/svg_picture.h"
#include "plot/width_page.h"
#include "plot/widths.h"

namespace {

constexpr char Usage[] =
    "usage: kavrin-plot <point file> <reduced point file> > picture.svg\n"
    "       kavrin-plot --widths LIST <point file> > page.html\n"
    "       kavrin-plot --widths LIST --table <point file>\n"
    "       kavrin-plot --widths LIST --keep N <point file>\n"
    "Writes an SVG picture of a point file (thin line) and of the reduced point\n"
    "file kavrin made from it (bold line, its points as dots) to standard\n"
    "output, with equal axes and scaled to fit. With --widths, reduces the point\n"
    "file as kavrin does with each width of LIST and writes one HTML page with a\n"
    "slider over them, or with --table one line a width (width, points kept,\n"
    "share, largest distance of a dropped point), or with --keep the largest\n"
    "width that keeps at least N points. LIST is 0.5,1,2 or A..BxN: N widths\n"
    "from A to B spaced evenly on a log scale.\n";

constexpr int BadInput = 1;
constexpr int BadUsage = 2;

// What a picture or a page is made of: both files of a picture, or the
// point file and the widths of a page.
struct Request {
  std::vector<std::string> files;
  std::string widths;
  enum class Form { Picture, Page, Table, Keep } form = Form::Picture;
  std::string keep;
};

// None for a command line that is none of the usage's forms.
std::optional<Request> ParseCommandLine(const std::vector<std::string>& args) {
  Request request;
  if (args.size() == 2 && args[0] != "--widths") {
    request.files = args;
    return request;
  }
  if (args.size() < 3 || args[0] != "--widths") return std::nullopt;
  request.widths = args[1];
  if (args.size() == 3) {
    request.form = Request::Form::Page;
  } else if (args.size() == 4 && args[2] == "--table") {
    request.form = Request::Form::Table;
  } else if (args.size() == 5 && args[2] == "--keep") {
    request.form = Request::Form::Keep;
    request.keep = args[3];
  } else {
    return std::nullopt;
  }
  request.files = {args.back()};
  return request;
}

std::string Picture(const std::string& pointName, const std::string& reducedName) {
  using namespace kavrin::plot;
  const auto original = ReadPointFile(pointName, ReadWholeFile(pointName));
  const auto reduced = ReadReducedFile(reducedName, ReadWholeFile(reducedName));
  if (original.empty() && reduced.empty()) throw PlotError("no points in " + pointName + " nor in " + reducedName);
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
    throw kavrin::plot::PlotError("--keep '" + text + "': not a whole number of points from 1 to " +
                                  std::to_string(kavrin::MaxPoints));
  }
  return static_cast<std::size_t>(*n);
}

std::string Widths(const Request& request) {
  using namespace kavrin::plot;
  const WidthList list = ParseWidthList(request.widths);
  const std::size_t least = request.form == Request::Form::Keep ? LeastKept(request.keep) : 0;
  const std::string& name = request.files[0];
  WidthRuns runs(name, ReadWholeFile(name));
  if (runs.Original().empty()) throw PlotError("no points in " + name);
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

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrin::plot;
  const std::vector<std::string> args = kavrin::ProgramArguments(argc, argv);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << Usage;
    return 0;
  }
  const std::optional<Request> request = ParseCommandLine(args);
  if (!request) {
    std::cerr << Usage;
    return BadUsage;
  }
  std::string text;
  try {
    text = request->form == Request::Form::Picture ? Picture(request->files[0], request->files[1])
                                                   : Widths(*request);
  } catch (const PlotError& e) {
    std::cerr << "kavrin-plot: " << e.Message() << '\n';
    return BadInput;
  } catch (const std::bad_alloc&) {
    // A file far larger than the memory allowed; what was taken is free again.
    std::cerr << "kavrin-plot: out of memory\n";
    return BadInput;
  }
  if (std::string reason; !kavrin::WriteStandardOutput(text, &reason)) {
    std::cerr << "kavrin-plot: cannot write to standard output: " << reason << '\n';
    return BadInput;
  }
  return 0;
}
