// Pairs of inputs that must read alike, compared with each other rather than with
// a reference. The input is cut as for the run fuzzer (splitRunInput); the fault
// and console bits of the options, and the read-size bits, choose the scanning
// of the one-reading passes instead (see checkPasses).
//
// Line ends. withCrLf(B) puts a CR before every LF of B that has no CR before it.
// The translation drops exactly the CRs that stand right before an LF and keeps
// every other byte, so it drops in withCrLf(B) the CRs it drops in B plus the
// inserted ones, and nothing else: an inserted CR is followed by its LF, and it
// changes no other byte's neighbour that matters, since only a CR looks at the byte
// after it and only an LF is that byte. The Ctrl-Z rules see the same bytes: the
// last byte is unchanged, and so is everything up to the first Ctrl-Z. So
// translate(withCrLf(B)) == translate(B), on disk and on a pipe, and the lines,
// pieces and fields, which depend on the translated text alone, are the same.
// (Dropping the CR of every CR LF instead is not such a pair: CR CR LF reads as
// CR LF, CR LF as LF.)
//
// Ctrl-Z. On disk B and B + Ctrl-Z read alike when B does not end in Ctrl-Z (when
// it does, that Ctrl-Z becomes an ordinary character). On a pipe B reads as the disk
// file P + Ctrl-Z, where P is B up to its first Ctrl-Z, and as B + Ctrl-Z + B.
//
// Properties:
//   - each file of the input gives the same lines in both forms of each pair above,
//     also when the reads come in other sizes, and the lines that the reference
//     line cutter (testing/reference.h) makes from the rules byte by byte;
//   - whole runs give the same status and output, byte for byte, when every file is
//     replaced by its pair, and every run passes runChecked (every report line ends
//     in CR LF, among others);
//   - the one-reading passes give the day table and the outcome of the index pass
//     followed by the constituent pass, with 256-byte chunks on 1 to 4 threads,
//     also started only once the first bytes are read alone, on 12 processors
//     also all at once, and when the folding of dates overflows.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "constituent_pass.h"
#include "day_table.h"
#include "fuzz_support.h"
#include "index_definition.h"
#include "input.h"
#include "name_table.h"
#include "year_reading.h"

namespace kestrum::fuzz {
namespace {

std::string withCrLf(std::string_view bytes) {
  std::string result;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) result += '\r';
    result += bytes[i];
  }
  return result;
}

bool endsWithCtrlZ(std::string_view bytes) { return !bytes.empty() && bytes.back() == CTRL_Z; }

// B up to its first Ctrl-Z, then a Ctrl-Z.
std::string pipeAsDisk(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find(CTRL_Z))) + CTRL_Z;
}

std::vector<std::string> linesOf(std::string bytes, bool disk, std::size_t chunk) {
  StoredFile stored;
  stored.bytes = std::move(bytes);
  stored.disk = disk;
  stored.chunk = chunk;
  stored.wander = true;
  return readAllLines(stored);
}

void checkFileLines(const std::string& bytes, std::size_t chunk) {
  const std::size_t otherChunk = chunk == 0 ? 3 : 0;
  const std::vector<std::string> disk = linesOf(bytes, true, chunk);
  const std::vector<std::string> pipe = linesOf(bytes, false, chunk);
  FUZZ_CHECK(disk == testing::referenceLines(bytes, testing::CtrlZRule::kDiskFile));
  FUZZ_CHECK(pipe == testing::referenceLines(bytes, testing::CtrlZRule::kPipe));
  FUZZ_CHECK(linesOf(withCrLf(bytes), true, otherChunk) == disk);
  FUZZ_CHECK(linesOf(withCrLf(bytes), false, otherChunk) == pipe);
  if (!endsWithCtrlZ(bytes)) FUZZ_CHECK(linesOf(bytes + CTRL_Z, true, otherChunk) == disk);
  FUZZ_CHECK(linesOf(pipeAsDisk(bytes), true, otherChunk) == pipe);
  FUZZ_CHECK(linesOf(bytes + CTRL_Z + bytes, false, otherChunk) == pipe);
}

// A run on the files of input, each of them, the empty year files included, first
// replaced by change(file) when change is given.
RunResult runWith(const RunInput& input, std::string (*change)(std::string_view)) {
  MemoryPlatform platform;
  addRunFiles(input, platform);
  if (change) {
    for (auto& [name, stored] : platform.files) stored.bytes = change(stored.bytes);
  }
  return runChecked(platform, {});
}

std::string appendCtrlZ(std::string_view bytes) {
  std::string result(bytes);
  if (!endsWithCtrlZ(bytes)) result += CTRL_Z;
  return result;
}

std::string withCrLfString(std::string_view bytes) { return withCrLf(bytes); }
std::string pipeAsDiskString(std::string_view bytes) { return pipeAsDisk(bytes); }

void checkRuns(const RunInput& input) {
  const RunResult plain = runWith(input, nullptr);
  FUZZ_CHECK(runWith(input, withCrLfString) == plain);
  RunInput disk = input;
  disk.indexPipe = disk.yearPipe = false;
  const RunResult onDisk = runWith(disk, nullptr);
  FUZZ_CHECK(runWith(disk, appendCtrlZ) == onDisk);
  RunInput pipes = input;
  pipes.indexPipe = pipes.yearPipe = true;
  FUZZ_CHECK(runWith(pipes, nullptr) == runWith(disk, pipeAsDiskString));
}

// The same outcome, and the same days; each limit name from the same entry.
void checkSameOutcome(const WalkResult& got, const DayTable& gotTable, const WalkResult& want,
                      const DayTable& wantTable, const IndexDefinition& definition) {
  FUZZ_CHECK(got.status == want.status);
  FUZZ_CHECK_EQ(got.fileName, want.fileName);
  if (want.status != WalkResult::kOk) return;
  FUZZ_CHECK_EQ(testing::tableDifference(gotTable, definition, wantTable, definition), "");
}

void checkPasses(const RunInput& input, std::uint8_t options) {
  MemoryPlatform platform;
  addRunFiles(input, platform);
  IndexDefinition definition;
  {
    std::unique_ptr<TextFile> file = openTextFile(platform, "INDEX.CSV");
    LineBuffer line;
    FieldSplitter fields;
    if (readIndexDefinition(*file, line, fields, definition) != DefinitionRead::kRead) return;
  }
  const YearRange range{startYearOf(definition.startDate), FIXED_YEAR};
  const NameTable names(definition);

  const testing::PlainPasses twoPasses = testing::plainPasses(platform, definition, range);
  if (twoPasses.table.slots.empty()) return;  // no day table for this range

  ScanOptions scan;
  scan.chunkSize = 256;
  scan.threads = 1 + ((options >> 5) & 3);
  if (options & 4) {  // one thread per processor, started once 512 bytes are read alone
    platform.processors = scan.threads;
    scan.threads = 0;
    scan.threadsFrom = 512;
    if (options & 1) {  // by a thread of their own, all at once, where that is done
      platform.processors = 12;
      scan.allThreadsFrom = 512;
    }
  }
  if (options & 128) scan.maxPendingDates = 2;
  if (options & 16) scan.heldRows = 1 + (options & 3);  // chunks applied while scanned
  if (options & 8) {  // chunks whose rows may outgrow their first room, with little share
    scan.chunkSize = 4096;
    scan.heldRowsShare = 256 * (options & 3);  // 0: the reading's own share
  }
  DayTable single;
  FUZZ_CHECK(allocateDayTable(range, single));
  const WalkResult walk = readYearFiles(platform, definition, names, range, single, scan);
  checkSameOutcome(walk, single, twoPasses.walk, twoPasses.table, definition);
  FUZZ_CHECK(platform.log.mostOpen <= 1 && platform.log.open == 0);
  FUZZ_CHECK(!platform.log.readAfterEnd && !platform.log.readAfterCtrlZ);
}

}  // namespace
}  // namespace kestrum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrum::fuzz;
  const RunInput input = splitRunInput(data, size);
  checkFileLines(input.index, input.chunk);
  for (const std::string& year : input.years) checkFileLines(year, input.chunk);
  checkRuns(input);
  checkPasses(input, size == 0 ? 0 : data[0]);
  return 0;
}
