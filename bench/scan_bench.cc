// The hot loop alone: a chunk's bytes through the row scanner, with the native
// and the scalar kernel, without files, threads or the applying of rows. The
// counter per_row is the time per row (or line) of the shape (scan_shapes.h).
//
//   build/bench/bench/scan_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "row_scanner.h"
#include "scan_shapes.h"

namespace kestrum::bench {
namespace {

template <typename Kernel>
void BM_Scan(benchmark::State& state) {
  const std::string rows = rowsOfShape(static_cast<int>(state.range(0)));
  const NameTable names(scanDefinition());
  std::vector<char> buffer(rows.size() + SCAN_PADDING);
  ScannedRows out;
  std::int64_t lines = 0;
  for (const char c : rows) lines += c == '\n';
  for (auto _ : state) {
    std::memcpy(buffer.data(), rows.data(), rows.size());  // the scan writes the bytes
    RowScanner<Kernel>(scanDefinition(), names).scan(buffer.data(), rows.size(), out);
    benchmark::DoNotOptimize(out.rows.data());
    out.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
  // Seconds per row, shown with its prefix: 10.3ns.
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetLabel(shapeLabel(state.range(0)));
}
BENCHMARK_TEMPLATE(BM_Scan, NativeKernel)->DenseRange(0, kShapes - 1);
BENCHMARK_TEMPLATE(BM_Scan, ScalarKernel)->DenseRange(0, kShapes - 1);

// The copy alone, to take from the figures above.
void BM_CopyChunk(benchmark::State& state) {
  const std::string rows = rowsOfShape(0);
  std::vector<char> buffer(rows.size() + SCAN_PADDING);
  for (auto _ : state) {
    std::memcpy(buffer.data(), rows.data(), rows.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_CopyChunk);

}  // namespace
}  // namespace kestrum::bench
