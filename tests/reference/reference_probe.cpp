// Runs the library on the cases that reference.py writes to stdin, one a
// line, and prints one result line per case:
//   S w                 -> Store(w)
//   D xa ya xf yf xj yj -> LineDistance
//   P width n x1 y1 ... xn yn -> the bytes ChannelPass wrote, escaped, then
//                          "ok" or the error
// Numbers come as hexadecimal floats, which strtold reads exactly; results
// are printed with %La so that nothing is rounded on the way out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "channel/channel_pass.h"
#include "channel/line_distance.h"
#include "host/files.h"
#include "host/console.h"
#include "points/point_reader.h"
#include "points/stored_real.h"

namespace {

using kavrin::FatalError;
using kavrin::StoredReal;
using kavrin::Working;

Working ReadHex(std::istringstream& in) {
  std::string token;
  if (!(in >> token)) {
    std::fprintf(stderr, "reference_probe: missing number\n");
    std::exit(2);
  }
  char* end = nullptr;
  const Working w = std::strtold(token.c_str(), &end);
  if (end == token.c_str() || *end != '\0') {
    std::fprintf(stderr, "reference_probe: bad number '%s'\n", token.c_str());
    std::exit(2);
  }
  return w;
}

// Inputs are 40-bit values of the stored range, so Store keeps them as they are.
StoredReal ReadStored(std::istringstream& in) { return kavrin::Store(ReadHex(in)); }

// LoadStored is a hidden friend: found by argument-dependent lookup only.
void PrintStored(StoredReal s) { std::printf("%La\n", static_cast<long double>(LoadStored(s))); }

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else {
      text += c;
    }
  }
  return text;
}

void RunPass(std::istringstream& in) {
  const StoredReal width = ReadStored(in);
  int n = 0;
  in >> n;
  if (n < 3 || n > kavrin::MaxPoints) {
    std::fprintf(stderr, "reference_probe: bad point count %d\n", n);
    std::exit(2);
  }
  // Large: keep it off the stack.
  static kavrin::PointStore store;
  store = kavrin::PointStore{};
  for (int i = 1; i <= n; ++i) {
    store.X[static_cast<std::size_t>(i)] = ReadStored(in);
    store.Y[static_cast<std::size_t>(i)] = ReadStored(in);
  }
  store.PointCount = static_cast<std::int16_t>(n);
  kavrin::MemoryOutput out;
  kavrin::MemoryScreen screen;
  kavrin::NoBreak breaks;
  kavrin::Console console(screen, breaks);
  std::string status = "ok";
  try {
    kavrin::ChannelPass(store, width, out, console);
  } catch (const FatalError& e) {
    status = "error " + std::to_string(e.Number());
  }
  std::printf("%s\t%s\n", Escaped(out.bytes).c_str(), status.c_str());
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    try {
      if (kind == "S") {
        PrintStored(kavrin::Store(ReadHex(in)));
      } else if (kind == "D") {
        StoredReal v[6];
        for (StoredReal& s : v) s = ReadStored(in);
        PrintStored(kavrin::LineDistance(v[0], v[1], v[2], v[3], v[4], v[5]));
      } else if (kind == "P") {
        RunPass(in);
      } else {
        std::fprintf(stderr, "reference_probe: unknown case '%s'\n", kind.c_str());
        return 2;
      }
    } catch (const FatalError& e) {
      std::printf("error %d\n", e.Number());
    }
  }
  return 0;
}
