// Synthetic market data for the benchmarks, made in memory from a seed: an index
// definition and year files in the layout of make_data.py, one index row and one
// row per security for every weekday but January 1 and December 25, CR LF line
// ends.
#ifndef KESTRUM_BENCH_SYNTHETIC_MARKET_H_
#define KESTRUM_BENCH_SYNTHETIC_MARKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::bench {

inline constexpr char BENCH_INDEX_NAME[] = "IDX";

struct MarketShape {
  int securities = 300;
  int years = 2;
  int constituents = 50;          // members of the index that trade, drawn from the securities
  int absentConstituents = 0;     // further members that no year file mentions
  std::uint16_t lastYear = 2000;  // the year of the last year file
  std::uint64_t seed = 1;
};

struct YearFile {
  std::string name;  // 1999.PRN
  std::string bytes;
};

struct Market {
  std::string indexDefinition;      // the INDEX.CSV text
  std::vector<YearFile> yearFiles;  // ascending years, ending with lastYear
  std::size_t rows = 0;             // rows over all year files
  std::size_t yearFileBytes = 0;    // bytes over all year files
  std::size_t days = 0;             // index rows, one a trading day
};

// The same shape gives the same bytes. Members are listed in a shuffled order,
// the absent ones among them; the start date is January 2 of the first year.
Market makeMarket(const MarketShape& shape);

}  // namespace kestrum::bench

#endif  // KESTRUM_BENCH_SYNTHETIC_MARKET_H_
