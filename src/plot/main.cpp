// kavrin-plot: one SVG picture of a point file and of the reduced point file
// kavrin made from it, on standard output, so a user can see what a channel
// width does before choosing one. Bad input stops it with a message on
// standard error and status 1 before anything is written; a wrong command
// line gives the usage and status 2.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "plot/plot_input.h"
#include "plot/svg_picture.h"

namespace {

constexpr char Usage[] =
    "usage: kavrin-plot <point file> <reduced point file> > picture.svg\n"
    "Writes an SVG picture of a point file (thin grey line) and of the reduced\n"
    "point file kavrin made from it (bold black line, its points as dots) to\n"
    "standard output, with equal axes and scaled to fit.\n";

constexpr int BadInput = 1;
constexpr int BadUsage = 2;

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrin::plot;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << Usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << Usage;
    return BadUsage;
  }
  const std::string pointName = argv[1];
  const std::string reducedName = argv[2];
  std::string svg;
  try {
    const auto original = ReadPointFile(pointName, ReadWholeFile(pointName));
    const auto reduced = ReadReducedFile(reducedName, ReadWholeFile(reducedName));
    if (original.empty() && reduced.empty()) throw PlotError("no points in " + pointName + " nor in " + reducedName);
    svg = SvgPicture(original, reduced);
  } catch (const PlotError& e) {
    std::cerr << "kavrin-plot: " << e.Message() << '\n';
    return BadInput;
  }
  if (!WriteAll(svg)) {
    std::cerr << "kavrin-plot: cannot write the picture: " << std::strerror(errno) << '\n';
    return BadInput;
  }
  return 0;
}
