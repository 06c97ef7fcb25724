/*
 * Sorts the arguments into options and file names in one pass, then picks the form from the
 * options present and checks the number of files it needs. The first fault found ends the parse
 * with its text in `problem` and a default Request, so a caller has to look at `problem` before
 * the request. The values of --widths and --keep are handed on as text, unchecked.
 */
#include "plot/plot_command.h"

namespace kavrin::plot {

namespace {

CommandLine Refused(std::string problem) { return {Request{}, std::move(problem)}; }

// Called only for --widths, --keep and -o, so the last return is the answer for -o.
const char* ValueOf(const std::string& option) {
  if (option == "--widths") return "a list";
  if (option == "--keep") return "a count";
  return "a file name";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  std::optional<std::string> widths, keep, output;
  bool table = false;
  std::vector<std::string> files;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a file name, and so does each argument after "--".
    if (!options || !arg.starts_with('-') || arg == "-") {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    // Arguments are judged from left to right: "--table --table --help" is refused at the second
    // --table, before --help is seen.
    if (arg == "--help" || arg == "--version") {
      // Asked for alone, whatever else the line holds.
      Request alone;
      alone.form = arg == "--help" ? Request::Form::Help : Request::Form::Version;
      return {alone, ""};
    }
    if (arg == "--table") {
      if (table) return Refused("--table given twice");
      table = true;
      continue;
    }
    // One pointer lets the three options share the checks below. They test has_value(), not the
    // text, so an empty argument still counts as given.
    std::optional<std::string>* value = arg == "--widths" ? &widths
                                        : arg == "--keep" ? &keep
                                        : arg == "-o"     ? &output
                                                          : nullptr;
    if (value == nullptr) return Refused("unknown option " + arg);
    if (value->has_value()) return Refused(arg + " given twice");
    // This check keeps args[++i] below within the vector.
    if (i + 1 == args.size()) return Refused(arg + " needs " + ValueOf(arg));
    *value = args[++i];
  }

  Request request;
  request.files = std::move(files);
  request.output = std::move(output);
  // Without --widths the form stays at its default, Picture.
  if (!widths) {
    if (table || keep) return Refused(std::string(table ? "--table" : "--keep") + " needs --widths");
    if (request.files.size() != 2) return Refused("a picture needs the point file and the reduced point file");
    return {request, ""};
  }
  if (table && keep) return Refused("--table and --keep exclude each other");
  if (request.files.size() != 1) return Refused("--widths takes one point file");
  request.widths = *widths;
  request.keep = keep.value_or("");
  // At most one of --table and --keep is left here; neither means a page.
  request.form = table ? Request::Form::Table : keep ? Request::Form::Keep : Request::Form::Page;
  return {request, ""};
}

bool WritesDocument(Request::Form form) { return form == Request::Form::Picture || form == Request::Form::Page; }

}  // namespace kavrin::plot
