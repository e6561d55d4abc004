#include "row_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>

#include "constituent_pass.h"
#include "line_rules.h"
#include "reference.h"
#include "year_file_maker.h"

namespace kestrum {
namespace {

// What the rows of one scan make of each date, applied in order.
std::map<std::uint32_t, DaySlot> foldedByDate(const std::vector<ConstituentRow>& rows) {
  std::map<std::uint32_t, DaySlot> days;
  for (const ConstituentRow& row : rows) applyConstituentRow(row, days[row.date]);
  return days;
}

void expectSameFolds(const std::map<std::uint32_t, DaySlot>& got,
                     const std::map<std::uint32_t, DaySlot>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [date, w] : want) {
    SCOPED_TRACE(date);
    const DaySlot& g = got.at(date);
    EXPECT_EQ(g.matchCount, w.matchCount);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(g.maxIndexes),
              std::bit_cast<std::uint32_t>(w.maxIndexes));
    EXPECT_EQ(g.limitName.data(), w.limitName.data());  // the same entry
  }
}

// The scanner on a whole file's bytes in one buffer, against the reference line
// cutter with the row rules applied line by line. A disk file's final Ctrl-Z is
// the block reader's to drop, so the bytes are handed over without it.
template <typename Kernel>
void checkScanner() {
  const IndexDefinition definition = testing::sampleDefinition();
  const NameTable names(definition);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::string bytes = testing::randomYearFile(random, 50 + random() % 400);
    bytes.resize(withoutFinalCtrlZ(bytes.data(), bytes.size()));

    ScannedRows want;
    FieldSplitter fields;
    for (const std::string& line : testing::referenceLines(bytes, testing::CtrlZRule::kOrdinary)) {
      const std::string_view text(line.data(), std::min(line.find('\0'), line.size()));
      const NameMatch* match = names.find(fields.firstField(text));
      if (!match) continue;
      if (match->isIndex) detail::takeIndexRow(text, definition, fields, want.days);
      if (match->constituent) {
        if (auto row = readConstituentRow(text, *match->constituent, definition.startDate, fields))
          want.rows.push_back(*row);
      }
    }

    std::vector<char> buffer(bytes.size() + SCAN_PADDING);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    ScannedRows got;
    RowScanner<Kernel>(definition, names).scan(buffer.data(), bytes.size(), got);

    ASSERT_EQ(got.days.size(), want.days.size());
    for (std::size_t d = 0; d < want.days.size(); ++d) {
      EXPECT_EQ(got.days[d].date, want.days[d].date);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.days[d].percentChange),
                std::bit_cast<std::uint32_t>(want.days[d].percentChange));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.days[d].indexValue),
                std::bit_cast<std::uint32_t>(want.days[d].indexValue));
    }
    // The scanner folds rows that cannot replace into the next kept row of their
    // date: fewer rows, the same outcome for every date.
    EXPECT_LE(got.rows.size(), want.rows.size());
    expectSameFolds(foldedByDate(got.rows), foldedByDate(want.rows));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(RowScanner, ScalarAgreesWithTheLineReader) { checkScanner<ScalarKernel>(); }
TEST(RowScanner, NativeAgreesWithTheLineReader) { checkScanner<NativeKernel>(); }

}  // namespace
}  // namespace kestrum
