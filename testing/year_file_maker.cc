#include "year_file_maker.h"

#include <iterator>
#include <string_view>

#include "line_rules.h"

namespace kestrum::testing {

using namespace std::string_view_literals;

std::string randomYearFile(std::mt19937& random, std::size_t rows) {
  // Half the files hold long runs of one date, as sorted market data does, so
  // that many rows of a day meet in one chunk.
  const std::size_t run = random() % 2 ? 1 + random() % 60 : 0;
  const char* names[] = {"IDX", "A", "B", "C", "D", "X", "a", "A ", "IDX\r", "LONGCONSTITUENT"};
  const char* numbers[] = {"1",  "2.5", "0",   "-3", "NAN",          "inf",  "1e300", "7",
                           "10", "",    "0.1", "3",  "1.0000000001", "-inf", "0.5",   "30"};
  auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  std::string file;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string row = pick(names);
    row += random() % 9 == 0 ? ",," : ",";
    row += "D,";
    row += std::to_string(run ? 19970102 + (r / run) % 4
                              : 19970101 + random() % 6 + (random() % 4 == 0 ? 10000 : 0));
    const int columns = static_cast<int>(random() % 8);
    for (int c = 0; c < columns; ++c) row += std::string(",") + pick(numbers);
    switch (random() % 40) {
      case 0:  // a long line: its second piece starts with a row of its own
        row = std::string(127, 'x') + row;
        break;
      case 1:
        row.insert(random() % row.size(), 1, '\0');
        break;
      case 2:
        row.insert(random() % row.size(), 1, CTRL_Z);
        break;
      case 3:
        row += std::string(200 + random() % 200, ',');
        break;
      case 4:
        row.insert(random() % row.size(), 1, '\r');
        break;
      case 5:  // a line of many pieces, each a row of its own
        for (std::size_t n = 2 + random() % 30, i = 0; i < n; ++i) {
          std::string piece = std::string(pick(names)) + ",D,1997010" +
                              std::to_string(2 + random() % 3) + ",1,2,3,4," +
                              std::to_string(random() % 50) + ",";
          piece.resize(MAX_LINE_CHARACTERS, 'p');
          row += piece;
        }
        break;
      case 6:
      case 7:  // short lines with fewer than two commas before the row, one a zero byte
        for (std::string_view line :
             {"\n"sv, "A\n"sv, "IDX\r\n"sv, ",\n"sv, "A,D\n"sv, ",,A\n"sv, "A,\0,\n"sv}) {
          if (random() % 2) row.insert(0, line);
        }
        break;
    }
    file += row;
    file += random() % 2 ? "\r\n" : "\n";
  }
  if (random() % 3 == 0) file.pop_back();  // no LF at the end, or a bare CR
  if (random() % 2 == 0) {
    // The final Ctrl-Z decides whether this last row has a column 6.
    file += random() % 2 ? "\n" : "\r\n";
    file += "IDX,D,19970105,0,1,";
    file += CTRL_Z;
  }
  return file;
}

IndexDefinition sampleDefinition() {
  IndexDefinition d;
  d.indexName = "IDX";
  d.startDate = 19970102;
  d.constituents = {{"A", 3},  {"B", 0.5f}, {"C", 3}, {"A", 1}, {"D", 0}, {"LONGCONSTITUENT", 10},
                    {"X", 10}, {"IDX", 2}};
  d.constituentCount = static_cast<std::uint16_t>(d.constituents.size());
  return d;
}

}  // namespace kestrum::testing
