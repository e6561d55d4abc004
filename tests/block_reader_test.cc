#include "block_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "line_rules.h"
#include "memory_platform.h"
#include "reference.h"
#include "year_file_maker.h"

namespace kestrum {
namespace {

using testing::CtrlZRule;
using testing::referenceLines;
using testing::StoredFile;

// Stages that keep every chunk's bytes, in the order they are applied: a block's
// own, or the parts of a range, read on the scanning thread as the single reading
// does; and where each range with lines began.
class KeepParts : public ChunkStages {
 public:
  static constexpr std::size_t kSlots = 64;  // more than any ring here has

  void scan(Chunk& chunk) override {
    Slot& slot = slots_[chunk.index];
    if (chunk.firstPart) slot = {};
    if (chunk.size > 0) slot.parts.emplace_back(chunk.begin, chunk.size);
    slot.failed = chunk.readFailed;
    slot.range = chunk.source != nullptr;
  }
  void apply(Chunk& chunk) override {
    Slot& slot = slots_[chunk.index];
    for (std::string& part : slot.parts) chunks.push_back(std::move(part));
    // An empty range has no start.
    if (slot.range && !slot.parts.empty()) starts.push_back(chunk.start);
    failed = failed || slot.failed;
  }

  std::vector<std::string> chunks;
  std::vector<std::uint64_t> starts;
  bool failed = false;

 private:
  struct Slot {
    std::vector<std::string> parts;
    bool failed = false;
    bool range = false;
  };
  Slot slots_[kSlots];
};

struct Reading {
  bool ok = false;  // no read failed, in turn or in a range
  std::vector<std::string> chunks;
  std::vector<std::uint64_t> starts;  // of the ranges with lines
};

Reading readBlocks(const StoredFile& stored, unsigned threads, std::size_t blockSize,
                   std::uint64_t from = 0) {
  KeepParts stages;
  Reading result;
  {
    ChunkRing ring(stages, threads, blockSize, /*appliesBytes=*/false);
    BlockReader reader(ring);
    testing::ReadLog log;
    std::unique_ptr<InputFile> file = testing::openStoredFile(stored, log);
    result.ok = reader.read(*file, from);
    // The file is read no more once the reader returns: it may be closed.
    file.reset();
    ring.stop();
    EXPECT_FALSE(log.readAfterEnd);
  }
  result.ok = result.ok && !stages.failed;
  result.chunks = std::move(stages.chunks);
  result.starts = std::move(stages.starts);
  return result;
}

// The lines of the chunks, each chunk on its own, one after the other: a chunk
// that ended inside a line or piece would split it in two.
std::vector<std::string> linesOfChunks(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    for (std::string& line : referenceLines(chunk, CtrlZRule::kOrdinary)) lines.push_back(line);
  }
  return lines;
}

// Reads the file in blocks of blockSize: every chunk holds whole lines and
// pieces, none more than a block and a carried piece, and together they are want.
void expectWholeLines(const StoredFile& stored, unsigned threads, std::size_t blockSize,
                      const std::vector<std::string>& want) {
  const Reading r = readBlocks(stored, threads, blockSize);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(linesOfChunks(r.chunks), want);
  for (const std::string& chunk : r.chunks) {
    EXPECT_LE(chunk.size(), blockSize + MAX_LINE_CHARACTERS);
  }
}

// Files cut into chunks on disk and on a pipe, read in turn and in ranges, in
// blocks of several sizes and with reads of wandering sizes: every chunk holds
// whole lines and pieces, none more than a block and a carried piece, and
// together they are the file's lines under the Ctrl-Z rule of its kind.
TEST(BlockReader, CutsAtLineEndsAndPieceBoundaries) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    StoredFile stored;
    stored.bytes = testing::randomYearFile(random, 20 + random() % 300);
    if (seed % 5 == 0) stored.bytes += std::string(1000 + seed * 37, 'L');  // many pieces
    for (bool disk : {true, false}) {
      stored.disk = disk;
      stored.chunk = seed % 3 == 0 ? 1 + seed % 17 : 0;
      stored.wander = true;
      const auto want =
          referenceLines(stored.bytes, disk ? CtrlZRule::kDiskFile : CtrlZRule::kPipe);
      for (unsigned threads : {1u, 3u}) {
        for (std::size_t blockSize : {256u, 300u, 1000u}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << (disk ? " disk" : " pipe")
                                            << " threads " << threads << " block " << blockSize);
          expectWholeLines(stored, threads, blockSize, want);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// Files of one long line, or with one amid their rows: ended by CR alone, of one
// byte repeated (a zero byte, Ctrl-Z, a comma, an x) or with an LF far inside a
// block; read in turn and in ranges, in blocks smaller and larger than the line.
TEST(BlockReader, LongLinesAreCutAtPieceBoundaries) {
  std::mt19937 random(7);
  std::string rows = testing::randomYearFile(random, 300);
  std::string crOnly = rows;
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"CR-only rows", crOnly},
      {"x", std::string(20000, 'x')},
      {"zero bytes", std::string(20000, '\0')},
      {"Ctrl-Z", std::string(20000, '\x1a')},
      {"commas", std::string(20000, ',')},
      {"an LF far inside", std::string(9000, 'x') + "\n" + std::string(700, 'y') + "\r"},
      {"rows, a long line, rows", rows + std::string(12345, 'x') + "\r\n" + rows},
  };
  for (const auto& f : files) {
    StoredFile stored;
    stored.bytes = f.bytes;
    for (bool disk : {true, false}) {
      stored.disk = disk;
      const auto want =
          referenceLines(stored.bytes, disk ? CtrlZRule::kDiskFile : CtrlZRule::kPipe);
      for (unsigned threads : {1u, 3u, 5u}) {
        for (std::size_t blockSize : {256u, 1000u, 5000u, 9000u}) {
          SCOPED_TRACE(::testing::Message() << f.what << (disk ? " disk" : " pipe") << " threads "
                                            << threads << " block " << blockSize);
          expectWholeLines(stored, threads, blockSize, want);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// The Ctrl-Z rules and a CR LF on the very bytes where a cut falls, and a file
// whose size at the open differs from what it holds: larger (cut short since, or a sysfs
// attribute) and smaller (rows added while it is read).
TEST(BlockReader, CtrlZAndFilesThatChangeSize) {
  const std::string rows = std::string(255, 'x') + "\n" + std::string(300, 'y') + "\n";
  const struct {
    const char* what;
    std::string bytes;
    bool disk;
    std::optional<std::uint64_t> sizeAtOpen;
    std::string want;  // the bytes the chunks hold together
  } cases[] = {
      {"final Ctrl-Z on disk", rows + "z\x1a", true, {}, rows + "z"},
      {"two Ctrl-Z at the end on disk", rows + "\x1a\x1a", true, {}, rows + "\x1a"},
      {"Ctrl-Z inside on disk", rows + "\x1a" + rows, true, {}, rows + "\x1a" + rows},
      {"first Ctrl-Z on a pipe", rows + "a\x1a" + rows, false, {}, rows + "a"},
      {"Ctrl-Z at a block's end", std::string(255, 'x') + "\x1a", true, {}, std::string(255, 'x')},
      {"cut short since", rows, true, rows.size() + 4096, rows},
      {"cut short, a Ctrl-Z last", rows + "\x1a", true, rows.size() + 300, rows},
      {"grown since", rows + "more\n", true, rows.size(), rows},
      {"grown since, a Ctrl-Z at the size", rows + "\x1a" + "more\n", true, rows.size() + 1, rows},
      // Two whole pieces end the block, the second with a CR whose LF comes next.
      {"a CR at a block's end",
       "a\n" + std::string(253, 'x') + "\r\n" + rows,
       true,
       {},
       "a\n" + std::string(253, 'x') + "\r\n" + rows},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", threads " << threads);
      StoredFile stored;
      stored.bytes = c.bytes;
      stored.disk = c.disk;
      stored.sizeAtOpen = c.sizeAtOpen;
      const Reading r = readBlocks(stored, threads, 256);
      EXPECT_TRUE(r.ok);
      std::string joined;
      for (const std::string& chunk : r.chunks) joined += chunk;
      EXPECT_EQ(joined, c.want);
      EXPECT_EQ(linesOfChunks(r.chunks), referenceLines(c.want, CtrlZRule::kOrdinary));
    }
  }
}

// A read that fails ends the file with false, in turn and in ranges.
TEST(BlockReader, AFailedReadIsTold) {
  for (std::size_t failAfter : {0u, 1u, 255u, 256u, 700u}) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "fails after " << failAfter << ", threads " << threads);
      StoredFile stored;
      stored.bytes = std::string(1000, 'a');
      stored.failAfter = failAfter;
      EXPECT_FALSE(readBlocks(stored, threads, 256).ok);
    }
  }
}

// True when the byte at `at` of bytes, read from `from`, begins a line or a
// piece: after an LF, or a whole number of pieces after its line's start, with no
// LF at it.
bool isLineOrPieceStart(const std::string& bytes, std::uint64_t from, std::uint64_t at) {
  if (at == from) return true;
  const auto a = static_cast<std::size_t>(at);
  const std::size_t lf = bytes.rfind('\n', a - 1);
  const std::size_t lineStart =
      lf == std::string::npos || lf < from ? static_cast<std::size_t>(from) : lf + 1;
  return lineStart == a ||
         ((a - lineStart) % MAX_LINE_CHARACTERS == 0 && a < bytes.size() && bytes[a] != '\n');
}

// Files handed on in ranges, read on the scanning threads in parts of several
// sizes, from the start and from a line start inside: the parts hold whole lines
// and pieces, none more than a part and a carried piece, and together they are
// the file's lines; every range begins at a line start, or at a piece boundary
// of a long line with no LF at it.
TEST(BlockReader, RangesHoldTheLinesThatBeginInThem) {
  int severalRanges = 0;  // readings whose lines lay in more than one range
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    StoredFile stored;
    stored.bytes = testing::randomYearFile(random, 20 + random() % 600);
    if (seed % 5 == 0) stored.bytes += std::string(1000 + seed * 37, 'L');  // many pieces
    if (seed % 7 == 0) stored.bytes += "\x1a";
    const std::size_t lineStart = stored.bytes.find('\n', stored.bytes.size() / 3) + 1;
    for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{lineStart}}) {
      const auto want =
          referenceLines(stored.bytes.substr(static_cast<std::size_t>(from)), CtrlZRule::kDiskFile);
      for (unsigned threads : {2u, 5u}) {
        for (std::size_t partSize : {256u, 300u, 1000u}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " from " << from << " threads "
                                            << threads << " part " << partSize);
          const Reading r = readBlocks(stored, threads, partSize, from);
          EXPECT_TRUE(r.ok);
          EXPECT_EQ(linesOfChunks(r.chunks), want);
          for (const std::string& chunk : r.chunks) {
            EXPECT_LE(chunk.size(), partSize + MAX_LINE_CHARACTERS);
          }
          severalRanges += r.starts.size() > 1;
          for (std::uint64_t start : r.starts) {
            EXPECT_TRUE(isLineOrPieceStart(stored.bytes, from, start))
                << "a range begins at " << start;
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(severalRanges, 100);
}

// The end of the file in ranges: a final Ctrl-Z, a file cut short since it was
// opened or grown since, and a read that fails, which the range tells.
TEST(BlockReader, RangesAtTheEndOfTheFile) {
  const std::string rows = std::string(255, 'x') + "\n" + std::string(300, 'y') + "\n";
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> sizeAtOpen;
    std::optional<std::size_t> failAfter;
    std::string want;  // the bytes the parts hold together
    bool failed;
  } cases[] = {
      {"final Ctrl-Z", rows + rows + "z\x1a", {}, {}, rows + rows + "z", false},
      {"a Ctrl-Z line last", rows + rows + "\x1a", {}, {}, rows + rows, false},
      {"cut short since", rows + rows, rows.size() * 2 + 4096, {}, rows + rows, false},
      {"cut short, a Ctrl-Z last",
       rows + rows + "\x1a",
       rows.size() * 2 + 700,
       {},
       rows + rows,
       false},
      {"grown since", rows + rows + "more\n", rows.size() * 2, {}, rows + rows, false},
      {"a read fails", rows + rows + rows, {}, rows.size() * 2, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredFile stored;
    stored.bytes = c.bytes;
    stored.sizeAtOpen = c.sizeAtOpen;
    stored.failAfter = c.failAfter;
    const Reading r = readBlocks(stored, 4, 256);
    EXPECT_EQ(r.ok, !c.failed);
    if (c.failed) continue;  // what came before the failure is of no use
    std::string joined;
    for (const std::string& chunk : r.chunks) joined += chunk;
    EXPECT_EQ(joined, c.want);
  }
}

}  // namespace
}  // namespace kestrum
