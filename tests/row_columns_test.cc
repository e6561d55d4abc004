#include "row_columns.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <string_view>

#include "scan_kernel_scalar.h"

namespace kestrum {
namespace {

// The fields a row's places mark, each up to the byte that ends it.
struct Fields {
  int columns;
  std::string date, quantity;
};

Fields fieldsOf(const std::string& row, const ColumnPlaces& places) {
  return {places.columns, row.substr(places.dateBegin, places.dateEnd - places.dateBegin),
          places.columns < 8
              ? std::string()
              : row.substr(places.quantityBegin, places.quantityEnd - places.quantityBegin)};
}

void expectFields(const std::string& row, const ColumnPlaces& places, const Fields& want) {
  const Fields got = fieldsOf(row, places);
  EXPECT_EQ(got.columns, want.columns);
  EXPECT_EQ(got.date, want.date);
  EXPECT_EQ(got.quantity, want.quantity);
}

// Every reading of the places that applies to a row: by the word for a row of up
// to 64 bytes, the seven commas' shortcut where it has them, and comma by comma.
void expectEveryReading(const std::string& row, const Fields& want) {
  SCOPED_TRACE(row);
  const CommaWords commas = ScalarKernel::commaWords(row.data(), row.size());
  expectFields(row, placesInLongRow(commas, row.size()), want);
  if (row.size() <= 64) {
    expectFields(row, placesInWord(commas.word[0], row.size()), want);
    if (std::popcount(commas.word[0]) == 7) {
      expectFields(row, placesOfEightColumns(commas.word[0], row.size()), want);
    }
  }
}

TEST(RowColumns, DateAndQuantityByTheirCommas) {
  const struct {
    const char* row;
    Fields want;
  } cases[] = {
      {"A,D,19970102,1,2,3,4,500\n", {8, "19970102", "500"}},
      {"A,D,19970102,1,2,3,4,500\r", {8, "19970102", "500"}},  // the CR ends it as the LF
      {"A,D,19970102,1,2,3,4,500,9\n", {8, "19970102", "500"}},
      {"A,D,19970102,1,2,3,4,500,9,10,11\n", {8, "19970102", "500"}},
      {"A,D,19970102,1,2,3,4,\n", {8, "19970102", ""}},  // column 8 ends at once
      {"A,D,19970102,1,2,3,4\n", {7, "19970102", ""}},
      {"A,D,19970102\n", {7, "19970102", ""}},
      {"A,D,19970102,\n", {7, "19970102", ""}},
      {"A,D,\n", {7, "", ""}},
      {"A,D\n", {2, "", ""}},
      {"A\n", {2, "", ""}},
  };
  for (const auto& c : cases) expectEveryReading(c.row, c.want);
}

// Rows over 64 bytes, with the commas that place columns 3 and 8 on either side of
// the second word's start; and rows of 64 bytes or fewer whose last commas stand
// at the end of the first word.
TEST(RowColumns, AcrossTheWordsOfALongRow) {
  for (std::size_t name = 1; name <= 90; ++name) {
    const std::string row = std::string(name, 'N') + ",D,19970102,1,2,3,4,500\n";
    expectEveryReading(row, {8, "19970102", "500"});
  }
  for (std::size_t seventh = 1; seventh <= 100; ++seventh) {
    const std::string row = "A,D,19970102,1,2,3," + std::string(seventh, '4') + ",500,9\n";
    expectEveryReading(row, {8, "19970102", "500"});
  }
  const std::string longest = "A,D,19970102,1,2,3,4," + std::string(105, '5') + "\n";
  ASSERT_EQ(longest.size(), 127u);
  expectEveryReading(longest, {8, "19970102", std::string(105, '5')});
}

}  // namespace
}  // namespace kestrum
