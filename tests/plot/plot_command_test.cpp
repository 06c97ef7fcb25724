/*
 * Feeds argument lists to ParseCommandLine and checks the request or the problem text that comes
 * back. One table holds the accepted lists and the other the refused ones, and each test walks its
 * own table, so a new case is one more row. An accepted list leaves the problem text empty and a
 * refused one fills it, which is how the two outcomes are told apart.
 */
#include "plot/plot_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin::plot {
namespace {

using Form = Request::Form;

// One accepted argument list and the request it must give. The trailing fields have defaults, so a
// row that stops early still demands that the parser left the rest unset.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  Form form;
  std::vector<std::string> files;
  std::string widths = "";
  std::string keep = "";
  // Holds no value unless -o was given. A value that looks like an option is kept as it stands:
  // "-o --table" gives the output "--table" and the form stays Page.
  std::optional<std::string> output = std::nullopt;
};

// The form follows from the options: widths alone make a page, widths with --table a table, widths
// with --keep a keep, and two bare files a picture. The --help row among others also shows that a
// help request carries neither the widths nor the file given beside it.
const CommandCase kForms[] = {
    {"a picture", {"p.txt", "r.out"}, Form::Picture, {"p.txt", "r.out"}},
    {"a picture into a file", {"p.txt", "-o", "a.svg", "r.out"}, Form::Picture, {"p.txt", "r.out"}, "", "", "a.svg"},
    {"a page", {"--widths", "1,2", "p.txt"}, Form::Page, {"p.txt"}, "1,2"},
    {"the file before the widths", {"p.txt", "--widths", "1,2"}, Form::Page, {"p.txt"}, "1,2"},
    {"a table, options in any order", {"--table", "--widths", "1,2", "p.txt"}, Form::Table, {"p.txt"}, "1,2"},
    {"a table into a file", {"-o", "t.txt", "p.txt", "--table", "--widths", "1"}, Form::Table, {"p.txt"}, "1", "",
     "t.txt"},
    {"keep, the count first", {"--keep", "40", "p.txt", "--widths", "0.1..100x20"}, Form::Keep, {"p.txt"},
     "0.1..100x20", "40"},
    {"a negative width is a value, not an option", {"--widths", "-1,2", "p.txt"}, Form::Page, {"p.txt"}, "-1,2"},
    {"an option's value is taken whatever it is", {"--widths", "1", "-o", "--table", "p.txt"}, Form::Page, {"p.txt"},
     "1", "", "--table"},
    {"after -- every name is a file", {"--widths", "1", "--", "--table"}, Form::Page, {"--table"}, "1"},
    {"a lone dash is a file", {"-", "r.out"}, Form::Picture, {"-", "r.out"}},
    {"--help alone", {"--help"}, Form::Help, {}},
    {"--help among others", {"--widths", "1", "--help", "p.txt"}, Form::Help, {}},
    {"--version", {"--version"}, Form::Version, {}},
    {"--version after a wrong option", {"--version", "--what"}, Form::Version, {}},
};

TEST(ParseCommandLineTest, TheFormsWithOptionsInAnyOrder) {
  for (const CommandCase& c : kForms) {
    const CommandLine line = ParseCommandLine(c.args);
    // Checked first, because the request means something only when no problem was reported.
    EXPECT_EQ(line.problem, "") << c.name;
    EXPECT_EQ(line.request.form, c.form) << c.name;
    EXPECT_EQ(line.request.files, c.files) << c.name;
    EXPECT_EQ(line.request.widths, c.widths) << c.name;
    EXPECT_EQ(line.request.keep, c.keep) << c.name;
    EXPECT_EQ(line.request.output, c.output) << c.name;
  }
}

// One refused argument list and the exact text the user is to see.
struct WrongCase {
  const char* name;
  std::vector<std::string> args;
  const char* problem;
};

// Most rows break a single rule, so the expected message cannot come from another check. Without
// its first word, the --tabel row would be a valid page.
const WrongCase kWrong[] = {
    {"nothing", {}, "a picture needs the point file and the reduced point file"},
    {"one file", {"p.txt"}, "a picture needs the point file and the reduced point file"},
    {"three files", {"p.txt", "r.out", "x.svg"}, "a picture needs the point file and the reduced point file"},
    {"widths of two files", {"--widths", "1", "p.txt", "q.txt"}, "--widths takes one point file"},
    {"widths of no file", {"--widths", "1"}, "--widths takes one point file"},
    {"a table without widths", {"--table", "p.txt"}, "--table needs --widths"},
    {"keep without widths", {"--keep", "3", "p.txt"}, "--keep needs --widths"},
    {"a table and keep", {"--widths", "1", "--table", "--keep", "3", "p.txt"}, "--table and --keep exclude each other"},
    {"widths without a list", {"p.txt", "--widths"}, "--widths needs a list"},
    {"keep without a count", {"--widths", "1", "p.txt", "--keep"}, "--keep needs a count"},
    {"-o without a name", {"p.txt", "r.out", "-o"}, "-o needs a file name"},
    {"widths twice", {"--widths", "1", "--widths", "2", "p.txt"}, "--widths given twice"},
    {"a table twice", {"--widths", "1", "--table", "--table", "p.txt"}, "--table given twice"},
    {"-o twice", {"-o", "a", "-o", "b", "p.txt", "r.out"}, "-o given twice"},
    {"an unknown option", {"--tabel", "--widths", "1", "p.txt"}, "unknown option --tabel"},
    {"a file name that starts with a dash", {"-p.txt", "r.out"}, "unknown option -p.txt"},
};

TEST(ParseCommandLineTest, WhatIsNoneOfTheForms) {
  // Only the problem text is compared; what the request holds after a refusal is left open.
  for (const WrongCase& c : kWrong) EXPECT_EQ(ParseCommandLine(c.args).problem, c.problem) << c.name;
}

}  // namespace
}  // namespace kavrin::plot
