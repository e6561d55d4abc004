// Arbitrary bytes as a day table, drawn as a chart.
//
// Input: one byte of options, then 13 bytes a day (a shorter rest is dropped):
//   options    the days are repeated (options + 1) times, so that many days share
//              a pixel column
//   day        date (4 bytes), indexValue (4 bytes, the float's bits), maxIndexes
//              (4 bytes, the float's bits), limit (1 byte): 0 is a day no row
//              lowered (empty name, the maximum left at 900000000), any other byte
//              picks one of 20 names, some with markup, bad UTF-8 or control
//              characters
// Properties:
//   - the document is well-formed XML in UTF-8, with an svg root;
//   - it stays under 300 KB, whatever the number of days;
//   - the same table gives the same bytes.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chart.h"
#include "fuzz_support.h"
#include "xml_document.h"

namespace kestrum::fuzz {
namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> n = {"A<&>\"'",
                                  "\xff\xfe",
                                  "C\x01"
                                  "D",
                                  "\xC3\x89T\xC3\x89",
                                  std::string(40, 'L'),
                                  "\xED\xA0\x80",
                                  "\xE2\x82",
                                  "]]>"};
    for (int i = 0; n.size() < 20; ++i) n.push_back("C" + std::to_string(i));
    return n;
  }();
  return pool;
}

template <typename T>
T load(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace
}  // namespace kestrum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrum;
  if (size < 1) return 0;
  const std::size_t repeats = std::size_t{data[0]} + 1;
  DayTable table;
  table.slots.resize(1);
  for (std::size_t r = 0; r < repeats; ++r) {
    for (std::size_t at = 1; at + 13 <= size; at += 13) {
      DaySlot day;
      day.date = fuzz::load<std::uint32_t>(data + at);
      day.indexValue = std::bit_cast<float>(fuzz::load<std::uint32_t>(data + at + 4));
      const std::uint8_t limit = data[at + 12];
      if (limit != 0) {
        day.maxIndexes = std::bit_cast<float>(fuzz::load<std::uint32_t>(data + at + 8));
        day.limitName = fuzz::names()[limit % fuzz::names().size()];
      }
      table.slots.push_back(day);
    }
  }
  const std::string svg = renderChart("IDX<\xff>", table);
  std::string error;
  const auto root = testing::readXml(svg, error);
  if (!root) kestrum::fuzz::fail(__FILE__, __LINE__, "well-formed XML", error);
  FUZZ_CHECK(root->name == "svg");
  FUZZ_CHECK(svg.size() <= 300 * 1024);
  FUZZ_CHECK_EQ(renderChart("IDX<\xff>", table), svg);
  return 0;
}
