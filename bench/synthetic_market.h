// The synthetic market that kestrum is timed on, made from a seed: an index
// definition and year files, one index row and one row per security for every
// weekday but January 1 and December 25, in date order, CR LF line ends:
//
//   IDX,D,20240102,1003.12,1003.12,1000.00,1003.12,0
//   AAPX,D,20240102,182.10,184.33,181.02,183.95,5216001
//
// Index rows carry the index value in columns 4, 5 and 7 and the previous value
// in column 6, so that column 5 against column 6 is the day's change. The
// benchmarks make it in memory; make_market writes it to files for whole runs.
#ifndef KESTRUM_BENCH_SYNTHETIC_MARKET_H_
#define KESTRUM_BENCH_SYNTHETIC_MARKET_H_

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The same market, each year file handed to takeYear as soon as it is made
// instead of kept in yearFiles, so that a market of many years needs only one
// year of it in memory at a time.
Market makeMarket(const MarketShape& shape, const std::function<void(YearFile&&)>& takeYear);

}  // namespace kestrum::bench

#endif  // KESTRUM_BENCH_SYNTHETIC_MARKET_H_
