// Writes the benchmarks' noisy line of N points (default 1300) as a point
// file on standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "noisy_line.h"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1300;
  const std::string file = kavrin::NoisyLineFile(n);
  return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
