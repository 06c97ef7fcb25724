/*
 * Checks when, in what order and in what pieces Console passes text on to its Screen. The tests
 * run it on a screen that logs each write, a clock that moves when told to and a break flag, so
 * delays and breaks come at a chosen point. Marks and dots gather until the oldest has waited
 * MarkDelay, or until a line, a flush or the break reply sends them out first. A pending break
 * surfaces as a BreakRequest from the mark that finds it, and ShowBreak then writes the reply.
 */
#include "host/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/break_at_look.h"
#include "points/fatal_error.h"

namespace kavrin {
namespace {

// Keeps each write apart, to see how the marks were gathered.
class WriteLog : public Screen {
 public:
  void Write(std::string_view text) override { writes.emplace_back(text); }
  // Logged among the writes, so that its place between the marks and the ^C can be checked.
  void DiscardInput() override { writes.emplace_back("<discard>"); }
  std::vector<std::string> writes;
};

// Time stands still until a test adds to `now`, so a wait can be set to the microsecond.
class StoppedClock : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now; }
  std::chrono::steady_clock::time_point now{};
};

using Writes = std::vector<std::string>;

TEST(ConsoleTest, MarksWaitUntilTheOldestIsMarkDelayOld) {
  WriteLog screen;
  NoBreak noBreak;
  StoppedClock clock;
  Console console(screen, noBreak, clock);

  const int early = 10 * Console::MarksPerClockLook;
  for (int i = 0; i < early; ++i) console.Mark(".");
  clock.now += Console::MarkDelay - std::chrono::microseconds(1);
  // This many marks must include a look at the clock, so silence here means that the age was
  // looked at and found one microsecond short.
  for (int i = 0; i < Console::MarksPerClockLook; ++i) console.Dot();
  EXPECT_EQ(screen.writes, Writes{}) << "shown before the oldest mark waited MarkDelay";

  clock.now += std::chrono::microseconds(1);
  int late = 0;
  // The bound ends the loop even if nothing is ever shown; the check after it then fails.
  while (screen.writes.empty() && late < 2 * Console::MarksPerClockLook) {
    console.Dot();
    ++late;
  }
  EXPECT_LE(late, Console::MarksPerClockLook) << "the clock is not looked at often enough";
  const std::string expected(static_cast<std::size_t>(early + Console::MarksPerClockLook + late), '.');
  EXPECT_EQ(screen.writes, Writes{expected});

  // The wait starts afresh with the next mark.
  console.Mark(".");
  // The new mark came at MarkDelay and the clock now stands at one and a half times that. Counted
  // from the first batch the wait would be over; counted from the new mark it is half done.
  clock.now += Console::MarkDelay / 2;
  for (int i = 0; i < 2 * Console::MarksPerClockLook; ++i) console.Mark(".");
  EXPECT_EQ(screen.writes.size(), 1u);
}

TEST(ConsoleTest, WaitingMarksComeFirstAndInOrder) {
  struct Case {
    const char* name;
    void (*act)(Console&);
    Writes writes;
  };
  // Each entry of `writes` is one call of the screen, so the lists also show what was joined. In
  // the case with Dots(70000) the single dot before it belongs to the same run, which gives 70001.
  const Case cases[] = {
      {"a message shows the marks before it",
       [](Console& c) {
         c.Mark(".");
         c.Mark("*");
         c.WriteLine("text");
       },
       {".*", "text\r\n"}},
      {"the cursor move is a mark in its place",
       [](Console& c) {
         c.Mark(".");
         c.HomeCursor();
         c.Mark("    2");
         c.Flush();
       },
       {".\x1b[1;1H    2"}},
      {"flushing nothing writes nothing",
       [](Console& c) {
         c.Write("a");
         c.Flush();
         c.Flush();
       },
       {"a"}},
      {"counted dots keep their places among the other marks",
       [](Console& c) {
         c.Dot();
         c.Mark("*");
         c.Dot();
         c.Dot();
         c.HomeCursor();
         c.Dot();
         c.WriteLine("text");
       },
       {".*..\x1b[1;1H.", "text\r\n"}},
      {"dots counted at once are the same bytes as one by one",
       [](Console& c) {
         c.Dots(3);
         c.Mark("*");
         c.Dot();
         c.Dots(70000);
         c.HomeCursor();
         c.Dots(2);
         c.WriteLine("text");
       },
       {"...*" + std::string(70001, '.') + "\x1b[1;1H..", "text\r\n"}},
      {"the break reply shows the marks before the ^C",
       [](Console& c) {
         c.Mark("..");
         c.ShowBreak();
       },
       {"..", "<discard>", "^C\r\n"}},
  };
  for (const Case& c : cases) {
    WriteLog screen;
    NoBreak noBreak;
    StoppedClock clock;
    Console console(screen, noBreak, clock);
    c.act(console);
    EXPECT_EQ(screen.writes, c.writes) << c.name;
  }
}

// Dots counted at once wait as long as one by one, and are written as soon
// as the oldest mark has waited MarkDelay.
TEST(ConsoleTest, DotsAtOnceWaitAsMarksDo) {
  WriteLog screen;
  NoBreak noBreak;
  StoppedClock clock;
  Console console(screen, noBreak, clock);
  console.Dots(5);
  clock.now += Console::MarkDelay - std::chrono::microseconds(1);
  console.Dots(3 * Console::MarksPerClockLook);
  EXPECT_EQ(screen.writes, Writes{}) << "shown before the oldest mark waited MarkDelay";
  clock.now += std::chrono::microseconds(1);
  // Enough dots for one more look at the clock. All of them come out in one write: 5, then three
  // times MarksPerClockLook, then once more.
  console.Dots(Console::MarksPerClockLook);
  EXPECT_EQ(screen.writes, Writes{std::string(5 + 4 * Console::MarksPerClockLook, '.')});
}

TEST(ConsoleTest, EveryMarkLooksAtTheBreakFlag) {
  WriteLog screen;
  // The mark and the dot take the first two looks and the second mark meets the break. Its "*" was
  // already gathered when the exception left, so ShowBreak still shows it.
  BreakAtLook breaks(3);
  StoppedClock clock;
  Console console(screen, breaks, clock);
  console.Mark(".");
  console.Dot();
  EXPECT_THROW(console.Mark("*"), BreakRequest);
  console.ShowBreak();
  EXPECT_EQ(screen.writes, (Writes{"..*", "<discard>", "^C\r\n"}));
}

// Dots counted at once are one write: they end with one look.
TEST(ConsoleTest, DotsAtOnceLookAtTheBreakFlagOnce) {
  WriteLog screen;
  BreakAtLook breaks(2);
  StoppedClock clock;
  Console console(screen, breaks, clock);
  console.Dots(40);
  // The second look, and so the throw, comes after the 25 dots are counted: 40 + 25 = 65 are
  // shown.
  EXPECT_THROW(console.Dots(25), BreakRequest);
  console.ShowBreak();
  EXPECT_EQ(screen.writes, (Writes{std::string(65, '.'), "<discard>", "^C\r\n"}));
}

}  // namespace
}  // namespace kavrin
