/*
 * Makes the text of an index definition and its year files from a shape and a seed. One generator
 * runs through every step in a fixed order: tickers, starting prices, members and weights, listing
 * order, then the walk over days and securities. A draw added, dropped or moved therefore changes
 * everything drawn after it. The walk keeps each security's last close from day to day and across
 * years, and each day's index row is worked out from that day's closes. Year files leave through a
 * callback as they are finished.
 */
#include "synthetic_market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kestrum::bench {
namespace {

// SplitMix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state only steps on by an odd constant, so it passes through all 2^64 values before it
  // repeats. The mixing works on a copy and is not fed back.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), from the top 53 bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double between(double low, double high) { return low + (high - low) * unit(); }
  // n must not be 0, since the remainder divides by it.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// The walk's state for one security: cents is the last close and moves with each day, while
// volume, a base that each day scales, sigma and weight stay as drawn.
struct Security {
  std::string name;
  std::int64_t cents = 0;
  std::int64_t volume = 0;
  double sigma = 0;
  double weight = 0;  // 0 for securities outside the index
};

// Unique tickers of 1 to 5 capitals, mostly 3 and 4, never the index's name; a
// digit is appended once short names run out.
std::vector<std::string> makeTickers(Random& random, std::size_t count) {
  static constexpr int kLengths[] = {1, 2, 3, 3, 3, 4, 4, 4, 4, 5};
  // The index's name counts as taken from the start, so a drawn IDX is a miss like any duplicate.
  std::set<std::string> taken{BENCH_INDEX_NAME};
  std::vector<std::string> tickers;
  int misses = 0;
  while (tickers.size() < count) {
    std::string name;
    const int length = kLengths[random.below(std::size(kLengths))];
    for (int i = 0; i < length; ++i) name += static_cast<char>('A' + random.below(26));
    if (taken.count(name)) {
      // Only the 50th miss in a row leads on to a digit: ABCDE then becomes, say, ABCD7, still
      // five characters. If that is taken too, misses stays high and the next duplicate tries a
      // digit at once.
      if (++misses < 50) continue;
      name = name.substr(0, 4) + static_cast<char>('0' + random.below(10));
      if (taken.count(name)) continue;
    }
    misses = 0;
    taken.insert(name);
    tickers.push_back(std::move(name));
  }
  return tickers;
}

// Sakamoto's day of the week: 0 is Sunday.
int weekday(int y, int m, int d) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before, which puts the leap day last. For
  // January 3, 2000: 1999 + 499 - 19 + 4 + 0 + 3 = 2486, and 2486 % 7 = 1, a Monday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
}

// The weekdays of a year but New Year's Day and Christmas.
std::vector<std::uint32_t> tradingDays(int year) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  std::vector<std::uint32_t> days;
  for (int m = 1; m <= 12; ++m) {
    const int last = kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0);
    for (int d = 1; d <= last; ++d) {
      const int w = weekday(year, m, d);
      const bool holiday = (m == 1 && d == 1) || (m == 12 && d == 25);
      if (w != 0 && w != 6 && !holiday)
        days.push_back(static_cast<std::uint32_t>(year * 10000 + m * 100 + d));
    }
  }
  return days;
}

// Appends cents as a price with two decimals.
void appendPrice(std::string& out, std::int64_t cents) {
  // Takes cents of 0 or more and stays in integers, so nothing is rounded: 10305 gives 103.05, and
  // 7 gives 0.07.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                              static_cast<long long>(cents % 100));
  out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

Market makeMarket(const MarketShape& shape) {
  std::vector<YearFile> files;
  Market market = makeMarket(shape, [&](YearFile&& file) { files.push_back(std::move(file)); });
  market.yearFiles = std::move(files);
  return market;
}

Market makeMarket(const MarketShape& shape, const std::function<void(YearFile&&)>& takeYear) {
  // Members are drawn from the traded securities, so they cannot outnumber them. More years than
  // lastYear would put the first year at 0 or below.
  if (shape.securities < 1 || shape.years < 1 || shape.constituents < 1 ||
      shape.constituents > shape.securities || shape.absentConstituents < 0 ||
      shape.constituents + shape.absentConstituents > 65535 || shape.years > shape.lastYear)
    throw std::invalid_argument("makeMarket: impossible shape");
  Random random(shape.seed);
  const std::size_t traded = static_cast<std::size_t>(shape.securities);
  std::vector<std::string> names =
      makeTickers(random, traded + static_cast<std::size_t>(shape.absentConstituents));
  // The absent names come from the same call, so none equals a traded one. They are split off
  // before the sort, which would otherwise leave them the end of the alphabet.
  std::vector<std::string> absent(names.begin() + static_cast<std::ptrdiff_t>(traded), names.end());
  names.resize(traded);
  std::sort(names.begin(), names.end());

  std::vector<Security> securities(traded);
  for (std::size_t i = 0; i < traded; ++i) {
    Security& s = securities[i];
    s.name = names[i];
    // Even on a log scale from 2.00 to 800.00, so about half of the securities start below 40.00.
    s.cents =
        static_cast<std::int64_t>(std::exp(random.between(std::log(200.0), std::log(80000.0))));
    s.volume = static_cast<std::int64_t>(std::exp(random.between(std::log(2000.0), std::log(5e6))));
    s.sigma = random.between(0.008, 0.035);
  }

  // The members: a partial Fisher-Yates draw, then the listing order shuffled.
  std::vector<std::size_t> order(traded);
  for (std::size_t i = 0; i < traded; ++i) order[i] = i;
  // Step i swaps into place i one of the entries not yet placed, so the first entries of order are
  // distinct securities.
  for (std::size_t i = 0; i < static_cast<std::size_t>(shape.constituents); ++i)
    std::swap(order[i], order[i + random.below(traded - i)]);
  std::vector<std::pair<std::string, double>> listing;
  for (std::size_t i = 0; i < static_cast<std::size_t>(shape.constituents); ++i) {
    Security& s = securities[order[i]];
    // Rounded to the three decimals the definition prints, so the index is summed with the very
    // weights a reader of the definition gets.
    s.weight = std::round(random.between(0.5, 20.0) * 1000.0) / 1000.0;
    listing.emplace_back(s.name, s.weight);
  }
  for (const std::string& name : absent)
    listing.emplace_back(name, std::round(random.between(0.5, 20.0) * 1000.0) / 1000.0);
  for (std::size_t i = listing.size(); i > 1; --i)
    std::swap(listing[i - 1], listing[random.below(i)]);

  const int firstYear = shape.lastYear - shape.years + 1;
  Market market;
  char text[128];
  int n = std::snprintf(text, sizeof text, "%s,%zu,%04d0102\r\n", BENCH_INDEX_NAME, listing.size(),
                        firstYear);
  market.indexDefinition.append(text, static_cast<std::size_t>(n));
  for (const auto& [name, weight] : listing) {
    n = std::snprintf(text, sizeof text, "%s,%.3f\r\n", name.c_str(), weight);
    market.indexDefinition.append(text, static_cast<std::size_t>(n));
  }

  // The index is the weighted sum of its members' closes, scaled to start at 1000.
  double divisor = 0;
  // Must run before the walk changes cents. Securities outside the index weigh 0 and drop out. At
  // unchanged prices weighted / divisor is 100000, the level in hundredths, hence 1000.00.
  for (const Security& s : securities) divisor += s.weight * static_cast<double>(s.cents);
  divisor /= 100000.0;
  double previous = 1000.0;

  for (int year = firstYear; year <= shape.lastYear; ++year) {
    YearFile file;
    n = std::snprintf(text, sizeof text, "%04d.PRN", year);
    file.name.assign(text, static_cast<std::size_t>(n));
    const std::vector<std::uint32_t> days = tradingDays(year);
    file.bytes.reserve(days.size() * (traded + 1) * 50);
    std::string rows;
    for (std::uint32_t date : days) {
      const double common = random.between(-0.02, 0.02);  // the day's move of the whole market
      rows.clear();
      double weighted = 0;
      for (Security& s : securities) {
        // One draw serves the whole row, cut into separate bit fields for move, open, high, low
        // and volume, so each row uses up exactly one number.
        const std::uint64_t bits = random.next();
        const double move = common + s.sigma * (static_cast<double>(bits & 0xFFFF) / 32767.5 - 1.0);
        const double was = static_cast<double>(s.cents);
        const std::int64_t shut = std::max<std::int64_t>(1, std::llround(was * (1.0 + move)));
        // Opens between the last close and the new one: from 1000 to 1020 with a byte of 51, 1000
        // + 20 * 51 / 255 = 1004.
        const std::int64_t open = std::max<std::int64_t>(
            1, s.cents + (shut - s.cents) * static_cast<std::int64_t>((bits >> 16) & 0xFF) / 255);
        const std::int64_t top = std::max(open, shut);
        const std::int64_t bottom = std::min(open, shut);
        // Less than half of sigma above the upper of open and close; low goes below the lower one
        // likewise, so low <= open, close <= high holds.
        const std::int64_t high =
            top + static_cast<std::int64_t>(static_cast<double>(top) * s.sigma *
                                            static_cast<double>((bits >> 24) & 0xFF) / 512.0);
        const std::int64_t low = std::max<std::int64_t>(
            1,
            bottom - static_cast<std::int64_t>(static_cast<double>(bottom) * s.sigma *
                                               static_cast<double>((bits >> 32) & 0xFF) / 512.0));
        // About one row in 65536 has no volume; the others have from half to just under 2.5 times
        // the base.
        const std::int64_t volume =
            (bits >> 48) == 0
                ? 0
                : s.volume * static_cast<std::int64_t>(64 + ((bits >> 40) & 0xFF)) / 128;
        s.cents = shut;
        weighted += s.weight * static_cast<double>(shut);

        rows += s.name;
        n = std::snprintf(text, sizeof text, ",D,%u,", date);
        rows.append(text, static_cast<std::size_t>(n));
        appendPrice(rows, open);
        rows += ',';
        appendPrice(rows, high);
        rows += ',';
        appendPrice(rows, low);
        rows += ',';
        appendPrice(rows, shut);
        n = std::snprintf(text, sizeof text, ",%lld\r\n", static_cast<long long>(volume));
        rows.append(text, static_cast<std::size_t>(n));
      }
      // The level needs all closes of the day, yet its row comes first in the file, so the
      // securities' rows wait in a buffer until it is written.
      const double level = std::round(weighted / divisor) / 100.0;
      n = std::snprintf(text, sizeof text, "%s,D,%u,%.2f,%.2f,%.2f,%.2f,0\r\n", BENCH_INDEX_NAME,
                        date, level, level, previous, level);
      previous = level;
      file.bytes.append(text, static_cast<std::size_t>(n));
      file.bytes += rows;
      market.rows += traded + 1;
      ++market.days;
    }
    // Counted before the file is moved away.
    market.yearFileBytes += file.bytes.size();
    takeYear(std::move(file));
  }
  return market;
}

}  // namespace kestrum::bench
