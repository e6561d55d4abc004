// Whole runs of kestrum on an in-memory platform: the year files read, the days and
// their minima found, and the report written. The arguments are securities, years,
// constituents that trade, constituents that no year file mentions, and the
// processors the platform reports (0: all of this machine's). The rows stay the same
// while the constituent table grows a hundredfold or the days tenfold, so the bytes
// per second show whether the look-ups of names and dates stay flat.
//
//   build/bench/bench/run_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "driver.h"
#include "memory_platform.h"
#include "output.h"
#include "report.h"
#include "synthetic_market.h"

namespace kestrum::bench {
namespace {

using testing::MemoryPlatform;

struct Prepared {
  MemoryPlatform platform;
  Market market;
};

// A shape's market and the platform that holds its files.
std::unique_ptr<Prepared> prepare(const MarketShape& shape) {
  auto made = std::make_unique<Prepared>();
  made->market = makeMarket(shape);
  made->platform.year = shape.lastYear;
  made->platform.files["INDEX.CSV"].bytes = made->market.indexDefinition;
  for (const YearFile& file : made->market.yearFiles)
    made->platform.files[file.name].bytes = file.bytes;
  return made;
}

// The platform for a shape, made on first use and kept for the later runs.
Prepared& prepared(const MarketShape& shape) {
  using Key = std::tuple<int, int, int, int>;
  static std::map<Key, std::unique_ptr<Prepared>> cache;
  std::unique_ptr<Prepared>& slot =
      cache[{shape.securities, shape.years, shape.constituents, shape.absentConstituents}];
  if (!slot) slot = prepare(shape);
  return *slot;
}

void BM_Run(benchmark::State& state) {
  MarketShape shape;
  shape.securities = static_cast<int>(state.range(0));
  shape.years = static_cast<int>(state.range(1));
  shape.constituents = static_cast<int>(state.range(2));
  shape.absentConstituents = static_cast<int>(state.range(3));
  Prepared& p = prepared(shape);
  const unsigned processors = static_cast<unsigned>(state.range(4));
  p.platform.processors =
      processors ? processors : std::max(1u, std::thread::hardware_concurrency());
  const std::vector<std::string> arguments;
  for (auto _ : state) {
    p.platform.out.clear();
    const int status = runKestrum(p.platform, arguments);
    benchmark::DoNotOptimize(status);
    if (status != 0) {
      state.SkipWithError("kestrum did not complete the run");
      return;
    }
  }
  // One report line a day, or the run went wrong.
  const auto lines = std::count(p.platform.out.begin(), p.platform.out.end(), '\n');
  if (static_cast<std::size_t>(lines) != p.market.days) {
    const std::string message =
        "the report does not have one line a day: " + p.platform.out.substr(0, 200);
    state.SkipWithError(message.c_str());
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.market.yearFileBytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.market.rows));
  state.counters["days"] = static_cast<double>(p.market.days);
  state.counters["processors"] = p.platform.processors;
}
BENCHMARK(BM_Run)
    ->ArgNames({"securities", "years", "traded", "absent", "cpus"})
    ->Args({300, 2, 50, 0, 1})     // 150,000 rows, 50 constituents
    ->Args({300, 2, 50, 450, 1})   // the same rows, 500 constituents
    ->Args({300, 2, 50, 4950, 1})  // the same rows, 5,000 constituents
    ->Args({30, 20, 5, 0, 1})      // as many rows, ten times the days
    ->Args({300, 2, 300, 0, 1})    // every security a constituent
    ->Args({300, 2, 50, 0, 0})     // 150,000 rows on all processors
    ->Args({3000, 2, 500, 0, 1})   // 1.5 million rows, one processor
    ->Args({3000, 2, 500, 0, 0})   // and on all processors
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();  // the run may scan on several threads

// The reading that falls back to reading the year files again for the
// constituents, beside its plain twin: 1.5 million rows on all processors, with
// the first year file a pipe (shape 1), or with 131,100 extra rows of dates that
// are no day (shape 2, more dates than wait for their days) next to the plain
// shape with the same rows dated on days (shape 0).
void BM_SecondReading(benchmark::State& state) {
  MarketShape shape;
  shape.securities = 3000;
  shape.years = 2;
  shape.constituents = 500;
  static std::map<std::int64_t, std::unique_ptr<Prepared>> cache;
  std::unique_ptr<Prepared>& slot = cache[state.range(0)];
  if (!slot) {
    slot = prepare(shape);
    testing::StoredFile& first = slot->platform.files[slot->market.yearFiles.front().name];
    // The first constituent's name, from the definition's second line.
    const std::string& index = slot->market.indexDefinition;
    const std::size_t nameStart = index.find('\n') + 1;
    const std::string name = index.substr(nameStart, index.find(',', nameStart) - nameStart);
    const std::string firstDay = first.bytes.substr(first.bytes.find(",D,") + 3, 8);
    for (int i = 0; i < 131100 && state.range(0) != 1; ++i) {
      first.bytes += name;
      first.bytes += ",D,";
      first.bytes += state.range(0) == 2 ? std::to_string(30000000 + i) : firstDay;
      first.bytes += ",1,2,3,4,5\r\n";
    }
    if (state.range(0) == 1) first.disk = false;
  }
  Prepared& p = *slot;
  p.platform.processors = std::max(1u, std::thread::hardware_concurrency());
  for (auto _ : state) {
    p.platform.out.clear();
    const int status = runKestrum(p.platform, {});
    if (status != 0) {
      state.SkipWithError("kestrum did not complete the run");
      return;
    }
  }
  static const char* const kLabels[] = {"plain twin", "a pipe among the year files",
                                        "too many dates waiting"};
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_SecondReading)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The report alone, written and flushed: 2,545 days, as ten years of the dense set
// give, with names of three to six characters.
void BM_Report(benchmark::State& state) {
  DayTable table;
  table.slots.resize(1);
  static const char* const kNames[] = {"HPS", "TLBH", "UTGB", "ZQXWVU"};
  std::uint32_t seed = 1;
  for (std::uint32_t day = 0; day < 2545; ++day) {
    seed = seed * 1103515245u + 12345u;
    DaySlot& slot = table.slots.emplace_back();
    slot.date = 20170102 + day;
    slot.indexValue = 1000.0f + static_cast<float>(seed % 50000) / 100.0f;
    slot.percentChange = static_cast<float>(static_cast<int>(seed % 600) - 300) / 100.0f;
    slot.maxIndexes = static_cast<float>(seed % 100000) + 0.5f;
    slot.limitName = kNames[seed >> 30];
    slot.matchCount = 2000;
  }
  MemoryPlatform platform;
  for (auto _ : state) {
    platform.out.clear();
    platform.writes.clear();
    Output out(platform);
    writeReport(out, table);
    out.flush();
    benchmark::DoNotOptimize(platform.out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(platform.out.size()));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrum::bench
