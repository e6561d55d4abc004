// The hot loop alone: a chunk's bytes through the row scanner, with the native
// and the scalar kernel, without files, threads or the applying of rows. The
// counter per_row is the time per row (or line) of the shape:
//   turned away   rows of other securities, turned away on column 1
//   constituent   rows of a constituent, split and converted, each of another
//                 date than the row before
//   by date       rows of the constituents, one date after the other as in the
//                 year files, with volumes that differ
//   empty lines   LF alone
//   one character one character that names a constituent, then LF
//
//   build/bench/bench/scan_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "index_definition.h"
#include "row_scanner.h"

namespace kestrum::bench {
namespace {

constexpr std::size_t kChunkBytes = 512 * 1024;

const IndexDefinition& definition() {
  static const IndexDefinition d = [] {
    IndexDefinition def;
    def.indexName = "IDX";
    def.startDate = 20000101;
    for (int i = 0; i < 500; ++i) {
      ConstituentEntry& entry = def.constituents.emplace_back();
      entry.name = std::to_string(i);
      entry.name.insert(entry.name.begin(), 'C');
      entry.weight = 1.5f;
    }
    def.constituents.push_back({"Q", 2});
    def.constituentCount = static_cast<std::uint16_t>(def.constituents.size());
    return def;
  }();
  return d;
}

// Rows of one kind, filling a chunk.
std::string rowsOfShape(int shape) {
  std::string text;
  for (int i = 0; text.size() + 128 < kChunkBytes; ++i) {
    if (shape == 2 || shape == 3) {
      text.append(shape == 2 ? "\n" : "Q\n");
      continue;
    }
    if (shape == 4) {
      const std::uint32_t spread = static_cast<std::uint32_t>(i) * 2654435761u;
      text.append("C");
      text.append(std::to_string(i % 500));
      text.append(",D,");
      text.append(std::to_string(20000103 + i / 500));
      text.append(",10.25,10.5,10.0,10.375,");
      text.append(std::to_string(2000 + spread % 5000000));
      text.append("\r\n");
      continue;
    }
    text.append(shape == 0 ? "S" : "C");
    text.append(std::to_string(shape == 0 ? i % 3000 : i % 500));
    text.append(",D,");
    text.append(std::to_string(20000103 + i % 20));
    text.append(",10.25,10.5,10.0,10.375,12345\r\n");
  }
  return text;
}

const char* shapeLabel(std::int64_t shape) {
  static const char* const kLabels[] = {"turned away", "constituent", "empty lines",
                                        "one character", "by date"};
  return kLabels[shape];
}

template <typename Kernel>
void BM_Scan(benchmark::State& state) {
  const std::string rows = rowsOfShape(static_cast<int>(state.range(0)));
  const NameTable names(definition());
  std::vector<char> buffer(rows.size() + SCAN_PADDING);
  ScannedRows out;
  std::int64_t lines = 0;
  for (const char c : rows) lines += c == '\n';
  for (auto _ : state) {
    std::memcpy(buffer.data(), rows.data(), rows.size());  // the scan writes the bytes
    RowScanner<Kernel>(definition(), names).scan(buffer.data(), rows.size(), out);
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
BENCHMARK_TEMPLATE(BM_Scan, NativeKernel)->DenseRange(0, 4);
BENCHMARK_TEMPLATE(BM_Scan, ScalarKernel)->DenseRange(0, 4);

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
