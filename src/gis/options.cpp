/*
 * Turns the argument list into Options in one pass from left to right, stopping at the first
 * argument it can't accept with a one-line reason in place of options. Whether a width and the
 * right number of files were given is judged only after the pass. The width's text is stored
 * unread; CheckWidth, a separate call, tries it on the library itself.
 */
#include "gis/options.h"

#include <charconv>

#include "kavrin/thin.h"
#include "points/number_text.h"

namespace kavrin::gis {

const char Usage[] =
    "usage: kavrin-gis IN OUT --width W [--layer NAME]... [-f DRIVER]\n"
    "                  [-lco NAME=VALUE]... [-dsco NAME=VALUE]... [--threads N]\n"
    "       kavrin-gis IN [OUT] --width W --dry-run [--layer NAME]...\n"
    "       kavrin-gis --help | --version\n"
    "Thins every line and polygon ring of every feature of the GIS file IN (or\n"
    "of the layers named) with kavrin's channel test of width W, and writes the\n"
    "result, all else copied, to OUT in IN's format or DRIVER's (with GDAL's\n"
    "creation options -lco and -dsco), in place once complete. --threads: the\n"
    "threads that thin (default: one per core). --dry-run: the summary only.\n";

namespace {

// An option named here without a branch of its own in ParseOptions would be read there as
// --threads, so a new one needs both.
bool TakesValue(const std::string& arg) {
  return arg == "--width" || arg == "--layer" || arg == "-f" || arg == "-lco" || arg == "-dsco" || arg == "--threads";
}

// from_chars takes no sign or leading space, and it must stop at the text's end: "8" gives 8,
// while "+8", "8x", "0" and "1025" give nothing.
std::optional<unsigned> Count(const std::string& text) {
  unsigned n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > 1024) return std::nullopt;
  return n;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> files;
  bool width = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
      (arg == "--help" ? o.help : o.version) = true;
      // Returns before the checks for width and files, so --help is enough alone; a bad argument
      // ahead of it still fails first.
      return {o, ""};
    }
    if (arg == "--dry-run") {
      o.dryRun = true;
      continue;
    }
    if (TakesValue(arg)) {
      if (i + 1 == args.size()) return {std::nullopt, arg + " needs a value"};
      // Taken whatever it looks like: "--layer --help" names a layer.
      const std::string& value = args[++i];
      if (arg == "--width") {
        o.width = value;
        width = true;
      } else if (arg == "--layer") {
        o.layers.push_back(value);
      } else if (arg == "-f") {
        o.driver = value;
      } else if (arg == "-lco" || arg == "-dsco") {
        if (value.find('=') == std::string::npos) return {std::nullopt, arg + " '" + value + "': not NAME=VALUE"};
        (arg == "-lco" ? o.layerOptions : o.datasetOptions).push_back(value);
      } else {
        const std::optional<unsigned> n = Count(value);
        if (!n) return {std::nullopt, "--threads '" + value + "': not a whole number from 1 to 1024"};
        o.threads = *n;
      }
      continue;
    }
    // A lone "-" passes as a file name.
    if (arg.size() > 1 && arg[0] == '-') return {std::nullopt, "unknown option " + arg};
    files.push_back(arg);
  }
  if (!width) return {std::nullopt, "--width is missing"};
  if (files.empty() || files.size() > 2 || (files.size() == 1 && !o.dryRun)) {
    return {std::nullopt, o.dryRun ? "give IN, and OUT if you like" : "give IN and OUT"};
  }
  o.input = files[0];
  if (files.size() == 2) o.output = files[1];
  return {o, ""};
}

std::string CheckWidth(const std::string& width) {
  const std::string quoted = "--width '" + width + "'";
  // The catch below tells only TooLarge apart and calls every other Error a zero width, so text
  // that is no number has to be turned away first.
  if (!ParseNumber(width).ok) return quoted + ": not a number";
  try {
    // The width alone is stored and checked as a run with no points.
    Thin(std::span<const Point>(), width);
  } catch (const Error& e) {
    if (e.Why() == Error::Cause::TooLarge) return quoted + ": too large for a stored real (error 205)";
    return quoted + ": zero once stored, which thins nothing";
  }
  return "";
}

}  // namespace kavrin::gis
