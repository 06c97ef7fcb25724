// The noisy line of the benchmarks, as a point file: along a line, each
// point off it by up to 1.5 in x and y, in survey coordinates written with
// six decimals. With width 1 the channels hold for a few points, so points
// are kept all along. kavrin_bench passes over it; noisy_line writes it for
// the Python benchmark, so that both measure the same points.
#pragma once

#include <random>
#include <string>

namespace kavrin {

inline std::string NoisyLineFile(int n) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> noise(-1.5, 1.5);
  std::string file;
  for (int i = 1; i <= n; ++i) {
    file += std::to_string(4512000 + i * 2.5 + noise(random)) + " " +
            std::to_string(5678000 + i * 1.5 + noise(random)) + " 0\r\n";
  }
  return file + "Ende\r\n";
}

}  // namespace kavrin
