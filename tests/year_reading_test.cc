#include "year_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "constituent_pass.h"
#include "memory_platform.h"
#include "reference.h"
#include "year_file_maker.h"

namespace kestrum {
namespace {

using testing::MemoryPlatform;
using testing::StoredFile;

struct YearFiles {
  MemoryPlatform platform;
  IndexDefinition definition;
  YearRange range{1997, 1998};
};

// The index and its constituents, with the given year files.
YearFiles withFiles(std::string y1997, std::string y1998) {
  YearFiles s;
  s.definition = testing::sampleDefinition();
  s.platform.files["1997.PRN"].bytes = std::move(y1997);
  s.platform.files["1998.PRN"].bytes = std::move(y1998);
  return s;
}

// The lines of a file sorted by their first field, in file order among equals:
// security by security, as a per-instrument export writes them.
std::string bySecurity(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t lf = file.find('\n', at);
    const std::size_t end = lf == std::string::npos ? file.size() : lf + 1;
    lines.push_back(file.substr(at, end - at));
    at = end;
  }
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(',')) < b.substr(0, b.find(','));
  });
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted;
}

// The file with every LF a CR: one long line, read in pieces.
std::string crOnly(std::string file) {
  std::replace(file.begin(), file.end(), '\n', '\r');
  return file;
}

// Seeds 41 to 52 give files sorted security by security; 53 to 56, files ended
// by CR alone; 57 to 60, a long line of one byte (x, a zero byte, Ctrl-Z or a
// comma) amid the rows.
YearFiles randomSetup(std::uint32_t seed, bool disk, std::size_t readChunk) {
  std::mt19937 random(seed);
  std::string y1997 = testing::randomYearFile(random, 200 + random() % 2000);
  std::string y1998 = testing::randomYearFile(random, 200 + random() % 2000);
  if (seed > 40 && seed <= 52) {
    y1997 = bySecurity(y1997);
    y1998 = bySecurity(y1998);
  } else if (seed > 52 && seed <= 56) {
    y1997 = crOnly(std::move(y1997));
    y1998 = crOnly(std::move(y1998));
  } else if (seed > 56) {
    const char byte = "x\0\x1a,"[seed % 4];
    y1998.insert(y1998.find('\n', y1998.size() / 2) + 1, std::string(3000 + seed * 11, byte));
  }
  YearFiles s = withFiles(std::move(y1997), std::move(y1998));
  // Some files as if on storage, or partly in memory: a threaded reading reads
  // those in turn, not in ranges.
  const testing::InMemory inMemory[] = {testing::InMemory::kAll, testing::InMemory::kNone,
                                        testing::InMemory::kFirstHalf};
  for (auto& [name, file] : s.platform.files) {
    file.disk = disk;
    file.chunk = readChunk;
    file.inMemory = inMemory[(seed + name[3]) % 3];
  }
  return s;
}

DayTable plainPasses(YearFiles& s) {
  testing::PlainPasses plain = testing::plainPasses(s.platform, s.definition, s.range);
  EXPECT_EQ(plain.walk.status, WalkResult::kOk);
  return std::move(plain.table);
}

DayTable singleReading(YearFiles& s, const ScanOptions& options) {
  DayTable table;
  EXPECT_TRUE(allocateDayTable(s.range, table));
  const NameTable names(s.definition);
  EXPECT_EQ(readYearFiles(s.platform, s.definition, names, s.range, table, options).status,
            WalkResult::kOk);
  return table;
}

// The same days, each limit name from the same entry of the same definitions.
void expectSameDays(const DayTable& want, const YearFiles& wantFiles, const DayTable& got,
                    const YearFiles& gotFiles) {
  EXPECT_EQ(testing::tableDifference(got, gotFiles.definition, want, wantFiles.definition), "");
}

// The single reading, in every shape it can take, against the two plain passes.
TEST(YearReading, AgreeWithThePlainPasses) {
  const ScanOptions shapes[] = {
      {.chunkSize = 256, .threads = 1},
      {.chunkSize = 300, .threads = 3},
      {.chunkSize = 1000, .threads = 2},
      {.chunkSize = 4096, .threads = 8},
      {.threads = 4},
      {.chunkSize = 777, .threads = 1, .maxPendingDates = 3},  // the second reading takes over
      {.chunkSize = 512, .threads = 4, .maxPendingDates = 0},
      // Dates beyond these are read again from the block of the first of them.
      {.chunkSize = 256, .threads = 5, .maxPendingDates = 5},
      {.chunkSize = 300, .threads = 1, .maxPendingDates = 8},
      {.chunkSize = 1000, .threads = 3, .maxPendingDates = 10},
      // Chunks applied a part at a time, while they are scanned.
      {.chunkSize = 300, .threads = 1, .heldRows = 1},
      {.chunkSize = 1000, .threads = 3, .heldRows = 1},
      {.chunkSize = 4096, .threads = 8, .heldRows = 2},
      {.chunkSize = 512, .threads = 4, .maxPendingDates = 0, .heldRows = 1},
      {.chunkSize = 256, .threads = 5, .maxPendingDates = 5, .heldRows = 3},
      // Chunks whose rows outgrow their first room, with little or no share of
      // held rows left for them: they take their turn to apply, and the share
      // comes back as they are applied.
      {.chunkSize = 20000, .threads = 6, .heldRowsShare = 1},
      {.chunkSize = 20000, .threads = 6, .heldRowsShare = 300},
      {.chunkSize = 50000, .threads = 3, .maxPendingDates = 5, .heldRowsShare = 800},
      // A thread for each of four processors, started once the reading comes to
      // threadsFrom bytes: both files read alone, the second with threads, or
      // both with them; as the chunks need them, or, on 12 processors, all at
      // once where the file that starts them holds allThreadsFrom bytes.
      {.chunkSize = 300, .threadsFrom = 20000},
      {.chunkSize = 1000, .threadsFrom = 30000, .maxPendingDates = 3},
      {.chunkSize = 300, .threadsFrom = 20000, .allThreadsFrom = 1},
      {.chunkSize = 1000, .threadsFrom = 1, .allThreadsFrom = 1, .maxPendingDates = 3},
  };
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const bool disk = seed % 4 != 0;
    const std::size_t readChunk = seed % 3 == 0 ? 1 + seed * 7 : 0;
    YearFiles plainSetup = randomSetup(seed, disk, readChunk);
    const DayTable want = plainPasses(plainSetup);
    for (const ScanOptions& options : shapes) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " chunk " << options.chunkSize
                                        << " threads " << options.threads);
      YearFiles s = randomSetup(seed, disk, readChunk);
      if (options.threads == 0) s.platform.processors = options.allThreadsFrom == 1 ? 12 : 4;
      expectSameDays(want, plainSetup, singleReading(s, options), s);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A threaded reading reads files in memory in ranges, at offsets, and files that
// are not, or only in part, in turn, in one stream in file order.
TEST(YearReading, ReadsFilesOnStorageInTurn) {
  struct Case {
    testing::InMemory inMemory;
    unsigned threads;
    bool inRanges;
  };
  const Case cases[] = {
      {testing::InMemory::kAll, 4, true},
      {testing::InMemory::kNone, 4, false},
      {testing::InMemory::kFirstHalf, 3, false},
      {testing::InMemory::kAll, 1, false},  // one thread reads in turn anyway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "threads " << c.threads << " in memory " << static_cast<int>(c.inMemory));
    YearFiles plainSetup = randomSetup(7, true, 0);
    const DayTable want = plainPasses(plainSetup);
    YearFiles s = randomSetup(7, true, 0);
    for (auto& [name, file] : s.platform.files) file.inMemory = c.inMemory;
    expectSameDays(want, plainSetup, singleReading(s, {.chunkSize = 256, .threads = c.threads}), s);
    EXPECT_EQ(s.platform.log.readsAt.load() > 0, c.inRanges);
  }
}

// Every sequence of four rows of one day drawn from quotients that tie, round up
// or down in single precision, are NaN or have a zero weight: the folding of a
// day's rows must keep exactly the rows that can replace.
TEST(YearReading, FoldsTheRowsOfADayExactly) {
  const char* rows[] = {
      "A,D,19970102,1,2,3,4,1\n",  // 1 / 3: rounds up
      "C,D,19970102,1,2,3,4,1\n",  // the same quotient, another name
      "X,D,19970102,1,2,3,4,7\n",  // 7 / 10: rounds down
      "LONGCONSTITUENT,D,19970102,1,2,3,4,7\n",
      "A,D,19970102,1,2,3,4,0.9999999\n",
      "B,D,19970102,1,2,3,4,NAN\n",
      "D,D,19970102,1,2,3,4,5\n",  // zero weight
      "C,D,19970102,1,2,3,4\n",    // no column 8
  };
  const std::size_t n = std::size(rows);
  for (std::size_t code = 0; code < n * n * n * n; ++code) {
    std::string file = "IDX,D,19970102,0,1,1,1\n";
    for (std::size_t c = code, i = 0; i < 4; ++i, c /= n) file += rows[c % n];
    SCOPED_TRACE(file);
    YearFiles plain = withFiles(file, "");
    const DayTable want = plainPasses(plain);
    YearFiles single = plain;
    expectSameDays(want, plain, singleReading(single, {.threads = 1}), single);
    if (::testing::Test::HasFailure()) return;
  }
}

// Dates beyond those held first come in the middle of the second year file: the
// second reading begins in that file, at the block where they begin, so the first
// file is opened once, and the rows of the held dates after that point are
// counted once.
TEST(YearReading, TheSecondReadingBeginsWhereTheFirstDroppedARow) {
  std::string y1997, y1998;
  for (int d = 2; d <= 5; ++d) {
    y1997 += "IDX,D,1997010" + std::to_string(d) + ",1,1,1,1\n";
    y1997 += "A,D,1997010" + std::to_string(d) + ",1,1,1,1," + std::to_string(d) + "\n";
  }
  for (int d = 2; d <= 9; ++d) y1998 += "IDX,D,1998010" + std::to_string(d) + ",1,1,1,1\n";
  for (int i = 0; i < 300; ++i) {
    const int held = 2 + i % 4, late = 2 + i % 8;  // 1997's dates, and 1998's from row 150
    y1998 += "B,D,1997010" + std::to_string(held) + ",1,1,1,1," + std::to_string(i % 7) + "\n";
    if (i >= 150) {
      y1998 += "C,D,1998010" + std::to_string(late) + ",1,1,1,1," + std::to_string(i % 5) + "\n";
    }
  }
  for (const std::size_t readChunk : {std::size_t{0}, std::size_t{37}}) {
    for (const ScanOptions& options :
         {ScanOptions{.chunkSize = 256, .threads = 1}, ScanOptions{.chunkSize = 300, .threads = 2},
          ScanOptions{.chunkSize = 256, .threads = 5}}) {
      SCOPED_TRACE(::testing::Message() << "read chunk " << readChunk << " scan chunk "
                                        << options.chunkSize << " threads " << options.threads);
      YearFiles plain = withFiles(y1997, y1998);
      for (auto& [name, file] : plain.platform.files) file.chunk = readChunk;
      const DayTable want = plainPasses(plain);
      YearFiles single = withFiles(y1997, y1998);
      for (auto& [name, file] : single.platform.files) file.chunk = readChunk;
      single.platform.files["1997.PRN"].opensLeft = 1;
      ScanOptions held = options;
      held.maxPendingDates = 4;
      expectSameDays(want, plain, singleReading(single, held), single);
    }
  }
}

// A year file missing, or one whose reading fails, ends the reading there, naming
// the file, on one thread and on several.
TEST(YearReading, FailuresNameTheSameFileAsThePlainPasses) {
  const struct {
    const char* what;
    YearRange range;
    std::optional<std::size_t> failAfter;  // of 1997.PRN
    std::optional<int> opensLeft;          // of 1998.PRN
    WalkResult::Status status;
    const char* fileName;
  } cases[] = {
      {"missing", {1997, 1999}, {}, {}, WalkResult::kCannotOpen, "1999.PRN"},
      {"read fails", {1997, 1998}, 5000, {}, WalkResult::kCannotRead, "1997.PRN"},
      {"first read fails", {1997, 1998}, 0, {}, WalkResult::kCannotRead, "1997.PRN"},
      // Gone when the constituents are read a second time: too many dates wait.
      {"gone for the second reading", {1997, 1998}, {}, 1, WalkResult::kCannotOpen, "1998.PRN"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", threads " << threads);
      YearFiles s = randomSetup(7, true, 50);
      s.range = c.range;
      s.platform.files["1997.PRN"].failAfter = c.failAfter;
      s.platform.files["1998.PRN"].opensLeft = c.opensLeft;
      const testing::PlainPasses plain = testing::plainPasses(s.platform, s.definition, s.range);
      EXPECT_EQ(plain.walk.status, c.status);
      EXPECT_EQ(plain.walk.fileName, c.fileName);
      s.platform.files["1998.PRN"].opensLeft = c.opensLeft;
      DayTable table;
      ASSERT_TRUE(allocateDayTable(s.range, table));
      const NameTable names(s.definition);
      const WalkResult r =
          readYearFiles(s.platform, s.definition, names, s.range, table,
                        {.chunkSize = 300, .threads = threads, .maxPendingDates = 0});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.fileName, c.fileName);
    }
  }
}

// A file cut short while its ranges are read, at whatever read: the days taken
// are those of a prefix of its lines, never a gap, on any number of threads.
// Its index rows are dated one after the other, so a gap shows as a date missed.
TEST(YearReading, AFileCutShortWhileReadGivesAPrefixOfItsDays) {
  std::string rows;
  constexpr int kDays = 400;
  for (int i = 0; i < kDays; ++i) {
    const std::string date = std::to_string(19970102 + i);
    rows += "A,D," + date + ",1,2,3,4," + std::to_string(100 + i % 7) + "\n";
    rows += "IDX,D," + date + ",0,101,100," + std::to_string(50 + i % 5) + "\n";
  }
  for (unsigned threads : {2u, 4u, 7u}) {
    for (std::size_t cutAfter = 0; cutAfter < 60; cutAfter += 3) {
      SCOPED_TRACE(::testing::Message()
                   << "threads " << threads << ", cut after read " << cutAfter);
      YearFiles s = withFiles(rows, "");
      s.range = {1997, 1997};
      StoredFile& file = s.platform.files["1997.PRN"];
      file.cutAfterReads = cutAfter;
      file.cutTo = rows.size() / 3;
      const DayTable got = singleReading(s, {.chunkSize = 256, .threads = threads});
      ASSERT_GE(got.usedSlots(), 1u);
      for (std::size_t slot = 1; slot <= got.usedSlots(); ++slot) {
        ASSERT_EQ(got.slots[slot].date, 19970102 + slot - 1) << "slot " << slot;
      }
      // Its days are those of the plain passes over the same prefix.
      YearFiles prefix = withFiles(
          rows.substr(0, rows.find(std::to_string(19970102 + got.usedSlots()) + ",1,2,3,4")), "");
      prefix.range = s.range;
      const DayTable want = plainPasses(prefix);
      ASSERT_GE(want.usedSlots(), got.usedSlots());
      for (std::size_t slot = 1; slot <= got.usedSlots(); ++slot) {
        EXPECT_EQ(got.slots[slot].maxIndexes, want.slots[slot].maxIndexes) << "slot " << slot;
        EXPECT_EQ(got.slots[slot].matchCount, want.slots[slot].matchCount) << "slot " << slot;
      }
    }
  }
}

// A year file replaced between the first reading and the second (a mv over it)
// is read again whole, as a constituent pass over the files as they are then
// would read it: not from the offset where the old file's second reading began.
TEST(YearReading, AFileReplacedBeforeTheSecondReadingIsReadWhole) {
  // Rows of no constituent, so that the second reading begins past the first
  // block; then constituent rows of dates that are no day, which wait.
  std::string waiting;
  for (int i = 0; i < 40; ++i) waiting += "ZZZ,D,19970102,1,2,3,4,5\n";
  for (int i = 0; i < 12; ++i) waiting += "A,D,1997020" + std::to_string(i % 9) + ",1,2,3,4,7\n";
  const std::string old1997 = waiting + "A,D,19970103,1,2,3,4,40\nC,D,19970103,1,2,3,4,90\n" +
                              "B,D,19970103,1,2,3,4,30\nIDX,D,19970103,0,101,100,50\n";
  const std::string new1997 = "A,D,19970103,1,2,3,4,6\n" + waiting +
                              "A,D,19970103,1,2,3,4,41\nC,D,19970103,1,2,3,4,91\n" +
                              "B,D,19970103,1,2,3,4,31\nIDX,D,19970103,0,101,100,50\n";
  const std::string y1998 = "IDX,D,19980105,0,99,100,60\nA,D,19980105,1,2,3,4,12\n";
  for (const bool replaced : {false, true}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message()
                   << (replaced ? "replaced" : "the same") << ", threads " << threads);
      auto setup = [&] {
        YearFiles s = withFiles(old1997, y1998);
        if (replaced) {
          // The first reading's open, then the second's: the plain passes open
          // it for the index pass and then for the constituent pass.
          s.platform.files["1997.PRN"].opensBeforeReplacement = 1;
          s.platform.files["1997.PRN"].replacement = new1997;
        }
        return s;
      };
      YearFiles plainSetup = setup();
      const DayTable want = plainPasses(plainSetup);
      YearFiles s = setup();
      const DayTable got =
          singleReading(s, {.chunkSize = 256, .threads = threads, .maxPendingDates = 3});
      expectSameDays(want, plainSetup, got, s);
      ASSERT_EQ(got.usedSlots(), 2u);
      EXPECT_EQ(got.slots[1].matchCount, replaced ? 5 : 4);  // A is two entries
    }
  }
}

// A file cut short after it was opened (or a sysfs attribute, whose size says
// 4096) ends where its reading ends, on any number of threads, and a Ctrl-Z that
// is its real last byte is dropped.
TEST(YearReading, AFileShorterThanItsSizeEndsWhereItsReadingEnds) {
  std::string rows;
  for (int i = 0; i < 40; ++i) {
    rows += "A,D,1997010" + std::to_string(2 + i % 3) + ",1,2,3,4," + std::to_string(50 - i) + "\n";
    if (i % 10 == 0) rows += "IDX,D,1997010" + std::to_string(2 + i / 10 % 3) + ",0,101,100,50\n";
  }
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t missing;  // bytes the size tells of that the reading does not give
  } cases[] = {
      {"one byte missing", rows, 1},
      {"a block and more missing", rows, 700},
      {"a sysfs attribute", "IDX,D,19970102,0,1,1,2\nA,D,19970102,1,2,3,4,5\n", 4096},
      {"a Ctrl-Z as the real last byte", rows + "IDX,D,19970104,0,1,1,2,3" + CTRL_Z, 300},
      {"the last line without LF", rows + "A,D,19970104,1,2,3,4", 256},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", threads " << threads);
      YearFiles plain = withFiles(c.bytes, "");
      const DayTable want = plainPasses(plain);
      YearFiles s = withFiles(c.bytes, "");
      s.platform.files["1997.PRN"].sizeAtOpen = c.bytes.size() + c.missing;
      expectSameDays(want, plain, singleReading(s, {.chunkSize = 256, .threads = threads}), s);
      EXPECT_GE(want.usedSlots(), 1u);
    }
  }
}

// Rows added while a disk file is read are not read: every reading stops at the
// size the file had when it was opened, so all give the report of the file as it
// was then.
TEST(YearReading, RowsAddedDuringTheReadingAreNotRead) {
  std::string rows;
  for (int i = 0; i < 30; ++i) {
    rows += "A,D,1997010" + std::to_string(2 + i % 3) + ",1,2,3,4," + std::to_string(60 - i) + "\n";
    if (i % 10 == 0) rows += "IDX,D,1997010" + std::to_string(2 + i / 10 % 3) + ",0,101,100,50\n";
  }
  const std::string grown = "IDX,D,19970105,0,1,1,1\nA,D,19970102,1,2,3,4,1\n";
  const struct {
    const char* what;
    std::string atOpen;
  } cases[] = {
      {"after a line end", rows},
      {"inside a line", rows + "A,D,19970103,1,2,3,4,2"},
      {"after a Ctrl-Z", rows + "IDX,D,19970106,0,1,1,1" + CTRL_Z},
  };
  for (const auto& c : cases) {
    YearFiles asOpened = withFiles(c.atOpen, "");
    const DayTable want = plainPasses(asOpened);
    for (unsigned threads : {0u, 1u, 2u, 5u}) {  // 0: the plain passes
      SCOPED_TRACE(::testing::Message() << c.what << ", threads " << threads);
      YearFiles s = withFiles(c.atOpen + grown, "");
      s.platform.files["1997.PRN"].sizeAtOpen = c.atOpen.size();
      expectSameDays(
          want, asOpened,
          threads == 0 ? plainPasses(s) : singleReading(s, {.chunkSize = 256, .threads = threads}),
          s);
    }
  }
}

}  // namespace
}  // namespace kestrum
