// Where the time of a run goes. The worst case is a pass over 1300 points on
// one line: nothing is kept, so every iteration re-tests every probe from the
// anchor up, some 842,000 distance tests in all.
#include <benchmark/benchmark.h>

#include <string>

#include "channel/channel_pass.h"
#include "channel/line_distance.h"
#include "points/number_text.h"
#include "points/point_reader.h"

namespace kavrin {
namespace {

class NoBreak : public BreakSignal {
 public:
  bool Pending() override { return false; }
};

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

void BM_LineDistance(benchmark::State& state) {
  const StoredReal xa = Store(-502.19L), ya = Store(-1004.28L), xf = Store(-515.93L), yf = Store(-1031.76L);
  const StoredReal xj = Store(341.93L), yj = Store(683.96L);
  for (auto _ : state) benchmark::DoNotOptimize(LineDistance(xa, ya, xf, yf, xj, yj));
}
BENCHMARK(BM_LineDistance);

void BM_ChannelPassStraightLine(benchmark::State& state) {
  const PointStore store = ReadAll(StraightLineFile(static_cast<int>(state.range(0))));
  NoBreak noBreak;
  for (auto _ : state) {
    CountingScreen screen;
    Console console(screen, noBreak);
    MemoryOutput out;
    ChannelPass(store, Store(1.0L), out, console);
    benchmark::DoNotOptimize(screen.bytes);
  }
  state.counters["distance tests"] = static_cast<double>((state.range(0) - 3) * (state.range(0) - 2) / 2);
}
BENCHMARK(BM_ChannelPassStraightLine)->Arg(100)->Arg(1300)->Unit(benchmark::kMillisecond);

void BM_ReadPoints(benchmark::State& state) {
  const std::string file = StraightLineFile(1300);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(file).PointCount);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadPoints)->Unit(benchmark::kMicrosecond);

void BM_FormatFixed(benchmark::State& state) {
  const StoredReal value = Store(ParseNumber("-4512345.678").value);
  for (auto _ : state) benchmark::DoNotOptimize(FormatFixed(value));
}
BENCHMARK(BM_FormatFixed);

}  // namespace
}  // namespace kavrin
