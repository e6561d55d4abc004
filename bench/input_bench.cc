// Throughput of the input layer: lines and fields of year-file text read from
// memory, and the decimal conversion of typical and of odd fields.
//
//   build/bench/bench/input_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_parse.h"
#include "input.h"
#include "memory_platform.h"
#include "synthetic_market.h"

namespace kestrum::bench {
namespace {

// One year of 400 securities: about 100,000 rows, 5 MB.
const std::string& marketRows() {
  static const std::string rows = [] {
    MarketShape shape;
    shape.securities = 400;
    shape.years = 1;
    return makeMarket(shape).yearFiles.front().bytes;
  }();
  return rows;
}

// The same rows with LF line ends.
const std::string& lfRows() {
  static const std::string rows = [] {
    std::string text;
    for (char c : marketRows())
      if (c != '\r') text += c;
    return text;
  }();
  return rows;
}

// The same rows lengthened to over 200 characters, so that each comes in pieces.
const std::string& longRows() {
  static const std::string rows = [] {
    std::string text;
    std::string_view all = marketRows();
    while (!all.empty()) {
      const std::size_t end = all.find("\r\n");
      text += all.substr(0, end);
      for (int i = 0; i < 30; ++i) text += ",0.0000";
      text += "\r\n";
      all.remove_prefix(end + 2);
    }
    return text;
  }();
  return rows;
}

const std::string& rowsOfKind(std::int64_t kind) {
  switch (kind) {
    case 1:
      return lfRows();
    case 2:
      return longRows();
    default:
      return marketRows();
  }
}

const char* kindLabel(std::int64_t kind) {
  static const char* const kLabels[] = {"crlf", "lf", "long lines"};
  return kLabels[kind];
}

// readLine alone: line ends, pieces, copies into the line buffer.
void BM_ReadLines(benchmark::State& state) {
  const std::string& bytes = rowsOfKind(state.range(0));
  std::int64_t lines = 0;
  testing::StoredFile stored;
  stored.bytes = bytes;  // copied once, outside the timing
  testing::ReadLog log;
  for (auto _ : state) {
    TextFile file(testing::openStoredFile(stored, log));
    LineBuffer line;
    while (file.readLine(line)) {
      benchmark::DoNotOptimize(line.data);
      ++lines;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(lines);
  state.SetLabel(kindLabel(state.range(0)));
}
BENCHMARK(BM_ReadLines)->Arg(0)->Arg(1)->Arg(2);

// readLine and every field of every line.
void BM_ReadLinesAndFields(benchmark::State& state) {
  const std::string& bytes = rowsOfKind(state.range(0));
  std::int64_t lines = 0;
  testing::StoredFile stored;
  stored.bytes = bytes;  // copied once, outside the timing
  testing::ReadLog log;
  for (auto _ : state) {
    TextFile file(testing::openStoredFile(stored, log));
    LineBuffer line;
    FieldSplitter fields;
    std::size_t total = 0;
    while (file.readLine(line)) {
      for (std::string_view f = fields.firstField(line); !f.empty(); f = fields.nextField())
        total += f.size();
      ++lines;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(lines);
  state.SetLabel(kindLabel(state.range(0)));
}
BENCHMARK(BM_ReadLinesAndFields)->Arg(0)->Arg(1)->Arg(2);

// What the constituent pass does with every row before its look-ups: the line,
// columns 1 to 8, the date and column 8 converted.
void BM_ReadRowsAndConvert(benchmark::State& state) {
  const std::string& bytes = marketRows();
  std::int64_t lines = 0;
  testing::StoredFile stored;
  stored.bytes = bytes;  // copied once, outside the timing
  testing::ReadLog log;
  for (auto _ : state) {
    TextFile file(testing::openStoredFile(stored, log));
    LineBuffer line;
    FieldSplitter fields;
    std::uint64_t dates = 0;
    double volumes = 0;
    while (file.readLine(line)) {
      std::string_view f = fields.firstField(line);
      benchmark::DoNotOptimize(f);
      fields.nextField();
      dates += fieldToDate(fields.nextField());
      for (int column = 4; column <= 7; ++column) fields.nextField();
      volumes += fieldToReal(fields.nextField());
      ++lines;
    }
    benchmark::DoNotOptimize(dates);
    benchmark::DoNotOptimize(volumes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadRowsAndConvert);

// Columns 4 to 8 of the market rows: prices with two decimals and whole volumes.
const std::vector<std::string>& typicalFields() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> out;
    std::string_view all = marketRows();
    while (!all.empty() && out.size() < 50000) {
      const std::size_t end = all.find("\r\n");
      std::string_view row = all.substr(0, end);
      all.remove_prefix(end + 2);
      FieldSplitter split;
      std::string_view f = split.firstField(row);
      for (int column = 2; column <= 8; ++column) {
        f = split.nextField();
        if (column >= 4) out.emplace_back(f);
      }
    }
    return out;
  }();
  return fields;
}

// Long and unusual fields: many digits, large and tiny exponents, the words,
// trailing text, blanks, signs, and fields without a number.
const std::vector<std::string>& oddFields() {
  static const std::vector<std::string> fields = [] {
    const std::vector<std::string> samples = {
        "3.14159265358979323846264338327950288",
        "0.000000000000000000000000001234567890123",
        "123456789012345678901234567890",
        "99999999999999999999.99999",
        "1.0000000000000000000000001",
        "1.7976931348623157e308",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "1e400",
        "-1e-400",
        "   -12.5",
        "+.5",
        "12.34abc",
        "1e",
        "1e+",
        "0x1p3",
        "INF",
        "-Infinity",
        "nan",
        "abc",
        "-",
        "00000000000000000000000000000000000042.5",
        "7.0e+0012",
        "123.45\n",
    };
    std::vector<std::string> out;
    for (int i = 0; i < 400; ++i) out.insert(out.end(), samples.begin(), samples.end());
    return out;
  }();
  return fields;
}

void runFieldToReal(benchmark::State& state, const std::vector<std::string>& fields) {
  std::int64_t bytes = 0;
  for (const std::string& f : fields) bytes += static_cast<std::int64_t>(f.size());
  for (auto _ : state) {
    for (const std::string& f : fields) {
      double value = fieldToReal(f);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}

void BM_FieldToRealTypical(benchmark::State& state) { runFieldToReal(state, typicalFields()); }
BENCHMARK(BM_FieldToRealTypical);

void BM_FieldToRealOdd(benchmark::State& state) { runFieldToReal(state, oddFields()); }
BENCHMARK(BM_FieldToRealOdd);

}  // namespace
}  // namespace kestrum::bench
