// Reads one number token a line from stdin and prints what ParseNumber makes
// of it: the value with %La, which rounds nothing on the way out, or "not a
// number". For number_reference.py.
#include <cstdio>
#include <iostream>
#include <string>

#include "points/number_text.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const kavrin::ParsedNumber parsed = kavrin::ParseNumber(line);
    if (parsed.ok) {
      std::printf("%La\n", static_cast<long double>(parsed.value));
    } else {
      std::printf("not a number\n");
    }
  }
  return 0;
}
