// Writes the synthetic market (synthetic_market.h) to a folder, for timing whole
// runs of kestrum: INDEX.CSV and one year file per year, the last one the current
// year unless --last-year says otherwise. The same arguments give the same bytes.
//
//   make_market --out DIR --securities 3000 --years 10 --constituents 500 [--seed 1]
//               [--last-year YYYY]
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "synthetic_market.h"

namespace {

constexpr char kUsage[] =
    "usage: make_market --out DIR --securities N --years Y --constituents K [--seed S]\n"
    "                   [--last-year YYYY]\n";

// Gives back 2, the exit status for bad arguments, so that main can return the call directly; a
// failed write ends in 1 instead.
int usage(const std::string& why) {
  std::fprintf(stderr, "make_market: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Accepts the text only if the number takes up all of it: for "12x" from_chars reads 12 but stops
// before the x, so the end check fails. Empty text, a leading plus or blank, and a value too large
// for Number fail too.
template <typename Number>
bool parse(std::string_view text, Number& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The year on the local clock, as the tool reads it.
int currentYear() {
  // tm_year counts from 1900, so 124 stands for 2024.
  const std::time_t now = std::time(nullptr);
  return std::localtime(&now)->tm_year + 1900;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, because buffered bytes may reach the disk only now and a full disk
  // would show up here. A failed open also leaves the stream failed, so the one test covers open,
  // write and close.
  out.close();
  if (!out) std::fprintf(stderr, "make_market: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  kestrum::bench::MarketShape shape;
  std::filesystem::path out;
  int lastYear = currentYear();
  bool securities = false, years = false, constituents = false;
  // Arguments come in pairs of key and value. Help is looked for before the value is required, so
  // it may stand last and alone.
  for (int i = 1; i < argc; i += 2) {
    const std::string_view key = argv[i];
    if (key == "-h" || key == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return usage(std::string(key) + " needs a value");
    const std::string_view value = argv[i + 1];
    bool ok = true;
    if (key == "--out") {
      out = std::string(value);
    } else if (key == "--securities") {
      ok = parse(value, shape.securities), securities = true;
    } else if (key == "--years") {
      ok = parse(value, shape.years), years = true;
    } else if (key == "--constituents") {
      ok = parse(value, shape.constituents), constituents = true;
    } else if (key == "--seed") {
      ok = parse(value, shape.seed);
    } else if (key == "--last-year") {
      // The range keeps the later cast to 16 bits from changing the year.
      ok = parse(value, lastYear) && lastYear >= 1 && lastYear <= 9999;
    } else {
      return usage("unknown argument " + std::string(key));
    }
    if (!ok) return usage("bad value for " + std::string(key) + ": " + std::string(value));
  }
  if (out.empty() || !securities || !years || !constituents)
    return usage("--out, --securities, --years and --constituents are needed");
  shape.lastYear = static_cast<std::uint16_t>(lastYear);

  std::error_code error;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(out, error);
  if (error) {
    std::fprintf(stderr, "make_market: cannot make %s: %s\n", out.string().c_str(),
                 error.message().c_str());
    return 1;
  }
  bool written = true;
  try {
    const kestrum::bench::Market market =
        kestrum::bench::makeMarket(shape, [&](kestrum::bench::YearFile&& file) {
          // Each year file is written as it is handed over. After one failure the short circuit
          // skips the remaining writes, INDEX.CSV included.
          written = written && writeFile(out / file.name, file.bytes);
        });
    written = written && writeFile(out / "INDEX.CSV", market.indexDefinition);
  } catch (const std::invalid_argument&) {
    // The shape's limits are tested only inside makeMarket, so the output folder already exists
    // when this is reported.
    return usage(
        "no such market: at least 1 security and 1 year, 1 to 65535 constituents among the "
        "securities, and no year before 1");
  }
  return written ? 0 : 1;
}
