// A program that uses the installed library and nothing else of kavrin:
// prints the points kept of a small line, then the error number of a
// coordinate too large for a stored real.
#include <kavrin/thin.h>

#include <cstdio>
#include <vector>

int main() {
  const std::vector<kavrin::Point> line = {{0, 0}, {10, 0}, {20, 0.5}, {30, 0}, {40, 5}, {50, 20}, {60, 35}};
  for (const std::size_t i : kavrin::Thin(line, 1.0)) std::printf("%zu ", i);
  const std::vector<kavrin::Point> huge = {{0, 0}, {0, 2e38}};
  try {
    kavrin::Thin(huge, "1");
  } catch (const kavrin::Error& e) {
    std::printf("error %d\n", e.Number());
  }
}
