// kavrin-gis's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::gis {

struct Options {
  std::string input, output;  // output empty only with dryRun
  std::string width;  // as given; checked by CheckWidth
  std::vector<std::string> layers;  // empty: all
  std::string driver;  // empty: the input's
  std::vector<std::string> layerOptions, datasetOptions;  // NAME=VALUE
  unsigned threads = 0;  // 0: every core this process may use
  bool dryRun = false;
  bool help = false;
  bool version = false;
};

extern const char Usage[];

// The options, or a one-line reason why the command line is none.
struct ParsedOptions {
  std::optional<Options> options;
  std::string problem;
};
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// Empty when kavrin would thin with the width text; otherwise why not.
std::string CheckWidth(const std::string& width);

}  // namespace kavrin::gis
