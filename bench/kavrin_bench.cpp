// Where the time of a run goes. The worst case is a pass over 1300 points on
// one line: nothing is kept, so every iteration re-tests every probe from the
// anchor up, some 842,000 distance tests in all.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "kavrin/thin.h"

#include "channel/channel_pass.h"
#include "channel/line_distance.h"
#include "channel/reference_pass.h"
#include "noisy_line.h"
#include "points/number_text.h"
#include "points/point_reader.h"
#include "points/point_writer.h"

namespace kavrin {
namespace {

// Counts the marks instead of keeping them, so the bench measures the pass.
class CountingScreen : public Screen {
 public:
  void Write(std::string_view text) override { bytes += text.size(); }
  void DiscardInput() override {}
  std::size_t bytes = 0;
};

std::string StraightLineFile(int n) {
  std::string file;
  for (int i = 1; i <= n; ++i) file += std::to_string(i * 3) + ".125 " + std::to_string(i * 2) + ".5 0\r\n";
  return file + "Ende\r\n";
}

PointStore ReadAll(const std::string& file) {
  MemoryReader reader(file);
  PointStore store;
  ReadPoints(reader, store);
  return store;
}

// One collinear probe far behind the anchor: every store on the way.
template <auto distance>
void BM_Kernel(benchmark::State& state) {
  const StoredReal xa = Store(-502.19L), ya = Store(-1004.28L), xf = Store(-515.93L), yf = Store(-1031.76L);
  const StoredReal xj = Store(341.93L), yj = Store(683.96L);
  for (auto _ : state) benchmark::DoNotOptimize(distance(xa, ya, xf, yf, xj, yj));
}
void BM_LineDistance(benchmark::State& state) { BM_Kernel<LineDistance>(state); }
BENCHMARK(BM_LineDistance);
void BM_ReferenceLineDistance(benchmark::State& state) { BM_Kernel<ReferenceLineDistance>(state); }
BENCHMARK(BM_ReferenceLineDistance);

// The same distance in each working type side by side, whichever the build
// chose: the software type against the x87 registers.
#if KAVRIN_X87
void BM_LineDistanceX87(benchmark::State& state) { BM_Kernel<LineDistanceIn<long double>>(state); }
BENCHMARK(BM_LineDistanceX87);
#endif
void BM_LineDistanceSoftExtended(benchmark::State& state) { BM_Kernel<LineDistanceIn<SoftExtended>>(state); }
BENCHMARK(BM_LineDistanceSoftExtended);

// The same law of cosines in plain double, nothing stored between the steps:
// what the exact rounding points cost.
double LineDistanceInDouble(double xa, double ya, double xf, double yf, double xj, double yj) {
  const double fj = std::sqrt((xf - xj) * (xf - xj) + (yf - yj) * (yf - yj));
  const double af = std::sqrt((xf - xa) * (xf - xa) + (yf - ya) * (yf - ya));
  if (fj == 0 || af == 0) return 0;
  const double sqAJ = (xa - xj) * (xa - xj) + (ya - yj) * (ya - yj);
  const double c = (((sqAJ - fj * fj) - af * af) / 2.0) / fj / af;
  return fj * std::sqrt(std::fabs(1.0 - c * c));
}

void BM_LineDistanceInDouble(benchmark::State& state) {
  double xa = -502.19, ya = -1004.28, xf = -515.93, yf = -1031.76, xj = 341.93, yj = 683.96;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xa);  // keeps the inputs from being folded in
    benchmark::DoNotOptimize(LineDistanceInDouble(xa, ya, xf, yf, xj, yj));
  }
  benchmark::DoNotOptimize(ya + xf + yf + xj + yj);
}
BENCHMARK(BM_LineDistanceInDouble);

// A pass as in a run; "per test" is the time over the number of distance
// tests (the dots), point lines and other marks included.
template <class Pass>
void PassOver(benchmark::State& state, const PointStore& store, Pass pass) {
  NoBreak noBreak;
  std::size_t tests = 0;
  {
    MemoryScreen screen;
    MemoryOutput out;
    Console console(screen, noBreak);
    pass(store, Store(1.0L), out, console);
    console.Flush();
    for (const char c : screen.bytes) tests += c == '.';
  }
  for (auto _ : state) {
    CountingScreen screen;
    MemoryOutput out;
    {
      Console console(screen, noBreak);
      pass(store, Store(1.0L), out, console);
      console.Flush();
    }
    benchmark::DoNotOptimize(out.bytes);
  }
  state.counters["tests"] = static_cast<double>(tests);
  state.counters["per test"] = benchmark::Counter(static_cast<double>(tests),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_ChannelPassStraightLine(benchmark::State& state) {
  PassOver(state, ReadAll(StraightLineFile(static_cast<int>(state.range(0)))), ChannelPass);
}
BENCHMARK(BM_ChannelPassStraightLine)->Arg(100)->Arg(1300)->Unit(benchmark::kMillisecond);

void BM_UnfilteredPassStraightLine(benchmark::State& state) {
  PassOver(state, ReadAll(StraightLineFile(static_cast<int>(state.range(0)))), ReferenceChannelPass);
}
BENCHMARK(BM_UnfilteredPassStraightLine)->Arg(100)->Arg(1300)->Unit(benchmark::kMillisecond);

void BM_ChannelPassNoisyLine(benchmark::State& state) {
  PassOver(state, ReadAll(NoisyLineFile(1300)), ChannelPass);
}
BENCHMARK(BM_ChannelPassNoisyLine)->Unit(benchmark::kMicrosecond);

void BM_UnfilteredPassNoisyLine(benchmark::State& state) {
  PassOver(state, ReadAll(NoisyLineFile(1300)), ReferenceChannelPass);
}
BENCHMARK(BM_UnfilteredPassNoisyLine)->Unit(benchmark::kMicrosecond);

// ---- The library's Thin on long lines --------------------------------------

// The lines of bench/shapely_simplify.py, made the same way there: a
// straight line of points 1 cm apart in survey coordinates (10 km for 10^6
// points: every channel's bound stays far inside the width), and a random
// walk of steps up to 1 in x and y, by a 64-bit linear congruential
// generator so that Python makes the same numbers.
std::vector<Point> SurveyLine(std::size_t n) {
  std::vector<Point> line(n);
  for (std::size_t i = 0; i < n; ++i) line[i] = {4512000 + 0.008 * static_cast<double>(i), 5678000 + 0.006 * static_cast<double>(i)};
  return line;
}

std::vector<Point> RandomWalk(std::size_t n) {
  std::uint64_t state = 20261225;
  auto uniform = [&] {  // in [-1, 1)
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1p-52 - 1;
  };
  std::vector<Point> walk(n);
  double x = 0, y = 0;
  for (Point& p : walk) {
    x += uniform();
    y += uniform();
    p = {x, y};
  }
  return walk;
}

template <auto line>
void BM_Thin(benchmark::State& state) {
  const std::vector<Point> points = line(static_cast<std::size_t>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::vector<std::size_t> indices = Thin(points, 1.0);
    kept = indices.size();
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["per point"] = benchmark::Counter(static_cast<double>(points.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
void BM_ThinSurveyLine(benchmark::State& state) { BM_Thin<SurveyLine>(state); }
BENCHMARK(BM_ThinSurveyLine)->Arg(1300)->Arg(1000000)->Unit(benchmark::kMillisecond);
void BM_ThinRandomWalk(benchmark::State& state) { BM_Thin<RandomWalk>(state); }
BENCHMARK(BM_ThinRandomWalk)->Arg(1300)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Only the coordinates' stores of Thin: a double as its shortest text.
void BM_StoreShortestText(benchmark::State& state) {
  const std::vector<Point> points = RandomWalk(1000);
  for (auto _ : state) {
    for (const Point& p : points) {
      benchmark::DoNotOptimize(StoreShortestText(p.x, where::StorePointValue));
      benchmark::DoNotOptimize(StoreShortestText(p.y, where::StorePointValue));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_StoreShortestText);

// A kept point's line: two fixed fields and the write, into an output that
// already has room for it, as the lines of a run mostly find it.
void BM_WritePointLine(benchmark::State& state) {
  const StoredReal x = Store(4512345.678L), y = Store(5678123.125L);
  MemoryOutput out;
  for (auto _ : state) {
    out.bytes.clear();
    WritePointLine(out, x, y);
    benchmark::DoNotOptimize(out.bytes);
  }
}
BENCHMARK(BM_WritePointLine);

void BM_ReadPoints(benchmark::State& state) {
  const std::string file = StraightLineFile(1300);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(file).PointCount);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadPoints)->Unit(benchmark::kMicrosecond);

void BM_Store(benchmark::State& state) {
  Working w = 1.0L / 3.0L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w);
    benchmark::DoNotOptimize(Store(w));
  }
}
BENCHMARK(BM_Store);

// A coordinate as point files hold them (one multiplication or division),
// and tokens that need the exact conversion: more than 19 digits, a scale
// beyond 10^27, and a token of a thousand digits.
void BM_ParseNumber(benchmark::State& state, const std::string& token) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseNumber(token).value);
}
BENCHMARK_CAPTURE(BM_ParseNumber, coordinate, std::string("4512345.678"));
BENCHMARK_CAPTURE(BM_ParseNumber, 21_digits, std::string("3.14159265358979323846"));
BENCHMARK_CAPTURE(BM_ParseNumber, scale_beyond_27, std::string("1.5e-30"));
BENCHMARK_CAPTURE(BM_ParseNumber, 1000_digits, "0." + std::string(999, '3'));

void BM_FormatFixed(benchmark::State& state) {
  const StoredReal value = Store(ParseNumber("-4512345.678").value);
  for (auto _ : state) benchmark::DoNotOptimize(FormatFixed(value));
}
BENCHMARK(BM_FormatFixed);

}  // namespace
}  // namespace kavrin
