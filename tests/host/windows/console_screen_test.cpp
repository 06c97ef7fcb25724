/*
 * Checks how SplitAtCursorMoves cuts bytes into text and cursor moves. Each case's bytes pass
 * through Pieces, which strings both callbacks' arguments together in call order, so one
 * comparison covers what was reported, in which order and how the text was grouped.
 */
#include "host/windows/console_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console.h"

namespace kavrin {
namespace {

// The pieces as text: plain stretches in [], moves as @column,row.
std::string Pieces(std::string_view bytes) {
  std::string pieces;
  SplitAtCursorMoves(
      bytes, [&](std::string_view text) { pieces += "[" + std::string(text) + "]"; },
      [&](int column, int row) { pieces += "@" + std::to_string(column) + "," + std::to_string(row); });
  return pieces;
}

struct SplitCase {
  const char* name;
  std::string bytes;
  std::string pieces;
};

TEST(SplitAtCursorMovesTest, MakesTheRunsCursorMovesMovesAndLeavesEverythingElseText) {
  // The escape sequence has row before column, the callback column before row: \x1b[12;345H
  // arrives as @345,12. A sequence that is no full move joins the text around it in one piece.
  const SplitCase cases[] = {
      {"plain text", "*****\r\n", "[*****\r\n]"},
      {"the counter at the top-left", "..." + CursorEscape(1, 1) + "    2..", "[...]@1,1[    2..]"},
      {"a move alone", CursorEscape(1, 1), "@1,1"},
      {"two moves in a row", CursorEscape(3, 7) + CursorEscape(1, 1), "@3,7@1,1"},
      {"many digits", "\x1b[12;345H.", "@345,12[.]"},
      {"another escape stays text", "\x1b[2J.", "[\x1b[2J.]"},
      {"a move cut short stays text", "..\x1b[1;", "[..\x1b[1;]"},
      {"no row", "\x1b[;1H", "[\x1b[;1H]"},
      {"row 0 is no move", "\x1b[0;1H", "[\x1b[0;1H]"},
      {"an escape byte before a move", "\x1b\x1b[1;1H*", "[\x1b]@1,1[*]"},
      {"nothing", "", ""},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(Pieces(c.bytes), c.pieces) << c.name;
}

}  // namespace
}  // namespace kavrin
