// The hot loop alone: a chunk's bytes through the row scanner, with the native
// and the scalar kernel, without files, threads or the applying of rows. The
// counter per_row is the time per row (or line) of the shape (scan_shapes.h).
//
//   build/bench/bench/scan_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chunk_scanner.h"
#include "index_definition.h"
#include "input.h"
#include "memory_platform.h"
#include "row_scanner.h"
#include "scan_kernels.h"
#include "scan_shapes.h"
#include "synthetic_market.h"

namespace kestrum::bench {
namespace {

// Seconds per row over the rows of one iteration, shown with its prefix: 10.3ns.
benchmark::Counter perRow(double rows) {
  return benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Kernel>
void BM_Scan(benchmark::State& state) {
  const std::string rows = rowsOfShape(static_cast<int>(state.range(0)));
  const NameTable names(scanDefinition());
  const ScanFunction scan = scanByOneLine<Kernel>();
  std::vector<char> buffer(rows.size() + SCAN_PADDING);
  ScannedRows out;
  std::int64_t lines = 0;
  for (const char c : rows) lines += c == '\n';
  for (auto _ : state) {
    std::memcpy(buffer.data(), rows.data(), rows.size());  // the scan writes the bytes
    std::size_t rare = 0;
    scan({scanDefinition(), names}, buffer.data(), rows.size(), out, SIZE_MAX, rare);
    benchmark::DoNotOptimize(out.rows.data());
    out.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
  state.counters["per_row"] = perRow(static_cast<double>(lines));
  state.SetLabel(shapeLabel(state.range(0)));
}
BENCHMARK_TEMPLATE(BM_Scan, NativeKernel)->DenseRange(0, kShapes - 1);
BENCHMARK_TEMPLATE(BM_Scan, ScalarKernel)->DenseRange(0, kShapes - 1);

// One year file of a synthetic market (synthetic_market.h, the layout of the
// year files that bench/compare.sh times), scanned as one processor reads it:
// blocks of 512 KiB ending at a line end, each copied into the scan's buffer and
// scanned by a fresh scanner. Unlike the shapes above, its lines differ in length
// and in where their commas fall, and its names run in order, as in the year
// files; so a change to the scanner that helps only rows of one length shows
// here as it does in the whole tool. Arguments: securities, constituents, and the
// copy of the loop (scan_copies.h): 0 for the one of the build's target, 1 for the
// one in the newer x86-64 instructions walking by one line, 2 for that one by two
// lines.
void BM_ScanMarket(benchmark::State& state) {
  const std::vector<const ScanCopy*> copies = runnableScanCopies();
  if (state.range(2) != 0 && (copies.size() < 2 || !copies[1]->twoLines)) {
    state.SkipWithError("no second copy of the loop here");
    return;
  }
  const ScanCopy& copy = *copies[state.range(2) != 0 ? 1 : 0];
  const LineWalk walk = state.range(2) == 2 ? LineWalk::kTwoLines : LineWalk::kOneLine;
  MarketShape shape;
  shape.securities = static_cast<int>(state.range(0));
  shape.constituents = static_cast<int>(state.range(1));
  shape.years = 1;
  const Market market = makeMarket(shape);
  testing::MemoryPlatform platform;
  platform.files["INDEX.CSV"].bytes = market.indexDefinition;
  IndexDefinition definition;
  {
    std::unique_ptr<TextFile> file = openTextFile(platform, "INDEX.CSV");
    LineBuffer line;
    FieldSplitter fields;
    readIndexDefinition(*file, line, fields, definition);
  }
  const NameTable names(definition);
  const std::string& bytes = market.yearFiles.back().bytes;
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset and size
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(at + kChunkBytes, bytes.size());
    if (end < bytes.size()) end = bytes.rfind('\n', end - 1) + 1;
    blocks.emplace_back(at, end - at);
    at = end;
  }
  std::vector<char> buffer(kChunkBytes + SCAN_PADDING);
  ScannedRows out;
  for (auto _ : state) {
    for (const auto& [at, size] : blocks) {
      std::memcpy(buffer.data(), bytes.data() + at, size);
      ChunkScanner({definition, names}, walk, copy, false).scan(buffer.data(), size, out);
      benchmark::DoNotOptimize(out.rows.data());
      out.clear();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["per_row"] = perRow(static_cast<double>(market.rows));
}
BENCHMARK(BM_ScanMarket)
    ->ArgsProduct({{3000}, {500}, {0, 1, 2}})
    ->ArgsProduct({{2200}, {2000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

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
