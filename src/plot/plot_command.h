// kavrin-plot's command line: its forms, with the options in any order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::plot {

// What a picture, a page, a table or a width is made of: both files of a
// picture, or the point file and the widths of the others.
struct Request {
  enum class Form { Picture, Page, Table, Keep, Help, Version };
  Form form = Form::Picture;
  std::vector<std::string> files;
  std::string widths;
  std::string keep;                   // the count of --keep, as given
  std::optional<std::string> output;  // -o FILE; standard output without it
};

// A request, or why the command line is none of the usage's forms (then
// `problem` is not empty). An option that takes a value takes the next
// argument whatever it is; "--" ends the options, so that a file name may
// start with "-". --help or --version anywhere asks for that alone.
struct CommandLine {
  Request request;
  std::string problem;
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether the form writes a picture or a page, which a terminal would only
// scroll by as text.
bool WritesDocument(Request::Form form);

}  // namespace kavrin::plot
