// Where columns 3 and 8 of a constituent row lie, from the places of its commas
// (scan_kernel.h's comma words): the row scanner's reading of a row's columns
// without its bytes. The row holds no empty field (no two commas side by side),
// so that column k runs from comma k - 1 to comma k, the last column to the
// row's final byte, its LF or the CR before it.
#ifndef KESTRUM_ROW_COLUMNS_H_
#define KESTRUM_ROW_COLUMNS_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "scan_kernel.h"

namespace kestrum {

// Columns 3 and 8 of a row, each from its first byte up to the byte that ends it:
// the comma after it or the row's final byte.
struct ColumnPlaces {
  std::size_t dateBegin, dateEnd, quantityBegin, quantityEnd;
  int columns;  // 2 for fewer than 3, 7 for fewer than 8, else 8
};

// A row of size bytes, at most 64, with exactly seven commas, the bits of commas:
// eight columns, as most rows have. Column 3 ends at the third comma and column 8
// runs from the last to the row's end, so no more commas need dropping and
// neither place needs testing for the row's end.
[[gnu::always_inline]] inline ColumnPlaces placesOfEightColumns(std::uint64_t commas,
                                                                std::size_t size) {
  const std::uint64_t from2 = commas & (commas - 1), from3 = from2 & (from2 - 1);
  return {static_cast<std::size_t>(std::countr_zero(from2)) + 1,
          static_cast<std::size_t>(std::countr_zero(from3)),
          static_cast<std::size_t>(64 - std::countl_zero(commas)), size - 1, 8};
}

// A row of size bytes, at most 64, whose commas are the bits of commas: from the
// second on, by dropping the lowest one in turn. Column 8 is mostly the last,
// after the highest comma, which is found without the others.
[[gnu::always_inline]] inline ColumnPlaces placesInWord(std::uint64_t commas, std::size_t size) {
  auto drop = [](std::uint64_t m) { return m & (m - 1); };
  auto at = [size](std::uint64_t m) {
    return m != 0 ? static_cast<std::size_t>(std::countr_zero(m)) : size - 1;
  };
  const std::uint64_t from2 = drop(commas), from3 = drop(from2);
  const std::uint64_t from7 = drop(drop(drop(drop(from3)))), from8 = drop(from7);
  ColumnPlaces places;
  places.columns = from2 == 0 ? 2 : from7 == 0 ? 7 : 8;
  places.dateBegin = at(from2) + 1;
  places.dateEnd = at(from3);
  if (from8 == 0) [[likely]] {
    places.quantityBegin = static_cast<std::size_t>(64 - std::countl_zero(commas));
    places.quantityEnd = size - 1;
  } else {
    places.quantityBegin = at(from7) + 1;
    places.quantityEnd = at(from8);
  }
  return places;
}

// A row of size bytes, at most 127, comma by comma.
[[gnu::noinline]] inline ColumnPlaces placesInLongRow(const CommaWords& commas, std::size_t size) {
  std::size_t comma[8];
  int count = 0;
  for (int w = 0; w < 2; ++w) {
    for (std::uint64_t m = commas.word[w]; m != 0 && count < 8; m &= m - 1) {
      comma[count++] = static_cast<std::size_t>(64 * w + std::countr_zero(m));
    }
  }
  auto at = [&](int k) { return k < count ? comma[k] : size - 1; };
  return {at(1) + 1, at(2), at(6) + 1, at(7), count < 2 ? 2 : count < 7 ? 7 : 8};
}

}  // namespace kestrum

#endif  // KESTRUM_ROW_COLUMNS_H_
