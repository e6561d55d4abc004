// Year files made at random for the comparisons of the tests, full of what makes
// the reading hard, and an index definition whose names they use.
#ifndef KESTRUM_TESTING_YEAR_FILE_MAKER_H_
#define KESTRUM_TESTING_YEAR_FILE_MAKER_H_

#include <cstddef>
#include <random>
#include <string>

#include "index_definition.h"

namespace kestrum::testing {

// rows rows of the index IDX, of its constituents and of names that almost match,
// dated from 19970101 on: CR LF and LF, long lines whose pieces hold rows of their
// own, short lines with fewer than two commas, zero bytes, Ctrl-Z inside and at
// the end, empty fields, duplicate dates, rows dated in other years, and odd
// numbers.
std::string randomYearFile(std::mt19937& random, std::size_t rows);

// The index IDX from 19970102 with the constituents those files name. A and C,
// LONGCONSTITUENT and X share weights, so that equal quotients from two names
// meet: 1 / 3 rounds up in single precision, 7 / 10 down.
IndexDefinition sampleDefinition();

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTING_YEAR_FILE_MAKER_H_
