// kavrin-gis: every line and polygon ring of a GIS file thinned with kavrin's
// channel test, on all cores, the rest of the file copied as it is. Status 0
// when the output is in place (or, with --dry-run, the summary shown), 1
// when the run failed and the old output is as it was, 2 for a command line
// that is none of the usage's; a signal that ends a process ends it as that
// signal, once the staged output is gone.
#include <iostream>
#include <new>

#include <gdal_priv.h>

#include "gis/gis_run.h"
#include "gis/options.h"
#include "host/process.h"
#include "host/staged_output.h"
#include "host/stop_requests.h"

#ifndef KAVRIN_VERSION
#error "KAVRIN_VERSION is set by the build"
#endif

namespace {

constexpr int Failed = 1;
constexpr int BadUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrin::gis;
  // First, while this is the only thread.
  kavrin::GuardStagedOutputs();
  kavrin::CatchStopRequests();
  const ParsedOptions parsed = ParseOptions(kavrin::ProgramArguments(argc, argv));
  if (!parsed.options) {
    std::cerr << "kavrin-gis: " << parsed.problem << '\n' << Usage;
    return BadUsage;
  }
  const Options& options = *parsed.options;
  if (options.help || options.version) {
    std::cout << (options.help ? Usage : "kavrin-gis " KAVRIN_VERSION "\n");
    return 0;
  }
  if (const std::string problem = CheckWidth(options.width); !problem.empty()) {
    std::cerr << "kavrin-gis: " << problem << '\n';
    return BadUsage;
  }
  GDALAllRegister();
  Report report(kavrin::StandardErrorIsTerminal(), kavrin::StandardErrorColumns());
  int status = 0;
  try {
    const Summary summary = Run(options, report);
    report.Finish();
    std::cout << SummaryLine(summary) << std::endl;
  } catch (const RunError& e) {
    report.Finish();
    std::cerr << "kavrin-gis: " << e.what() << '\n';
    status = Failed;
  } catch (const Stopped&) {
    report.Finish();
    status = Failed;
  } catch (const std::bad_alloc&) {
    report.Finish();
    std::cerr << "kavrin-gis: out of memory\n";
    status = Failed;
  }
  GDALDestroy();
  kavrin::EndAsStopRequested();
  return status;
}
