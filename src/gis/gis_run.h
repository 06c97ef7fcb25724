// One run of kavrin-gis: the input opened with GDAL, each layer's features
// read, thinned on the worker threads and written in the input's order into
// the staged output, which is put in place once every layer is complete.
#pragma once

#include <stdexcept>

#include "gis/options.h"
#include "gis/progress.h"
#include "gis/report.h"

namespace kavrin::gis {

// A failure of the run, as the one line the program shows: the file, the
// layer and the feature where they are known, then what went wrong.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stop request (a signal) met between two steps; the run has unwound when
// it reaches the caller.
class Stopped : public std::exception {};

// Throws RunError or Stopped; on either the old output is as it was.
Summary Run(const Options& options, Report& report);

}  // namespace kavrin::gis
