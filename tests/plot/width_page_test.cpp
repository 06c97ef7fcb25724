/*
 * Checks that ShellWord returns a file name unchanged where a shell would take it literally, and
 * in single quotes otherwise.
 */
#include "plot/width_page.h"

#include <gtest/gtest.h>

namespace kavrin::plot {
namespace {

TEST(ShellWordTest, QuotedWhereAShellWouldReadIt) {
  // Nothing can be escaped inside single quotes, so a quote in the name closes them, stands
  // escaped outside and opens them again. An empty word needs its quotes, or the argument would
  // vanish.
  const struct {
    const char* name;
    const char* word;
    const char* shell;
  } cases[] = {
      {"a plain name", "track.txt", "track.txt"},
      {"a path", "maps/2024/track_1-a+b,c@d:e%f=g.txt", "maps/2024/track_1-a+b,c@d:e%f=g.txt"},
      {"a blank", "my track.txt", "'my track.txt'"},
      {"a quote, closed and given escaped", "it's.txt", "'it'\\''s.txt'"},
      {"a double quote", "a\"b.txt", "'a\"b.txt'"},
      {"a variable", "$HOME.txt", "'$HOME.txt'"},
      {"a pattern", "*.txt", "'*.txt'"},
      {"a home folder", "~/a.txt", "'~/a.txt'"},
      {"a backslash", "a\\b.txt", "'a\\b.txt'"},
      {"letters beyond ASCII", "\xC3\xBC.txt", "'\xC3\xBC.txt'"},
      {"nothing", "", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.word), c.shell) << c.name;
}

}  // namespace
}  // namespace kavrin::plot
