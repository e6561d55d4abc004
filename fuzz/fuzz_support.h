// What the fuzz targets share: property checks that stop the process, in-memory
// files and platform, the cut of one fuzz input into the files of a run, and the
// properties that every run of the tool must have.
#ifndef KESTRUM_FUZZ_FUZZ_SUPPORT_H_
#define KESTRUM_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_platform.h"
#include "platform.h"
#include "reference.h"

// The entry point that libFuzzer, or replay_main.cc, calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kestrum::fuzz {

// Writes what failed, and where, to standard error and aborts, so that libFuzzer
// keeps the input as a crash and a replay fails.
[[noreturn]] void fail(const char* file, int line, const char* what, std::string_view detail = {});

using testing::escaped;

#define FUZZ_CHECK(condition)                                                \
  do {                                                                       \
    if (!(condition)) ::kestrum::fuzz::fail(__FILE__, __LINE__, #condition); \
  } while (0)

// Checks that two texts are equal; a failure shows both, escaped.
#define FUZZ_CHECK_EQ(got, want) \
  ::kestrum::fuzz::checkEqual((got), (want), __FILE__, __LINE__, #got " == " #want)

void checkEqual(std::string_view got, std::string_view want, const char* file, int line,
                const char* what);

using testing::InMemory;
using testing::MemoryPlatform;
using testing::ReadLog;
using testing::StoredFile;

// Every line or piece that TextFile::readLine delivers from stored, zero bytes
// included; failed tells whether the file reported a read failure.
std::vector<std::string> readAllLines(const StoredFile& stored, bool* failed = nullptr);

// A fuzz input for a whole run: one byte of options, then INDEX.CSV and up to
// three year files, 1997.PRN to 1999.PRN, each ended by PIECE_SEPARATOR; the last
// piece takes the rest, separators included. Every other year file from 1995 to the
// fixed year 2000 exists and is empty; earlier and later ones are missing, so a
// start date outside those years ends the run early.
inline constexpr std::string_view PIECE_SEPARATOR = "|||\n";
inline constexpr std::uint16_t FIXED_YEAR = 2000;
inline constexpr std::uint16_t FIRST_YEAR_FILE = 1995;
inline constexpr std::uint16_t FIRST_DATA_YEAR = 1997;
inline constexpr std::size_t MAX_DATA_YEARS = 3;

// A fault that the run fuzzer injects, from the top three bits of the options.
enum class Fault {
  kNone,
  kExplicitArgument,  // "INDEX.CSV" given as the argument: no fault at all
  kStdoutClosed,      // the reader of standard output leaves halfway
  kStdoutFull,        // standard output fills up halfway
  kIndexReadFails,    // reading INDEX.CSV fails halfway through it
  kYearReadFails,     // reading 1998.PRN fails halfway through it
  kNoLocalDate,       // the local date cannot be had
  kYearFileMissing,   // 1998.PRN does not exist
};

struct RunInput {
  bool indexPipe = false;  // option bit 0
  bool yearPipe = false;   // option bit 1
  std::size_t chunk = 0;   // option bits 2 and 3: 0, 1, 7 or 129
  bool console = false;    // option bit 4
  Fault fault = Fault::kNone;
  std::string index;
  std::vector<std::string> years;  // 1997.PRN, 1998.PRN, 1999.PRN; fewer when missing
};

// Cuts a fuzz input as described above; an empty input gives empty files.
RunInput splitRunInput(const std::uint8_t* data, std::size_t size);

// The year file name of one of the data years.
std::string dataYearName(std::size_t i);

// Puts the files of input on platform, read as the options say.
void addRunFiles(const RunInput& input, MemoryPlatform& platform);

// What a run gave.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;

  bool operator==(const RunResult&) const = default;
};

// Runs the tool on platform with the arguments and checks what must hold for every
// run: at most one file open at a time and none left open, no read after the end,
// the local date read at most once, status 0 or 1, nothing on standard error unless
// a write failed, and the shape of the output (checkOutputShape).
RunResult runChecked(MemoryPlatform& platform, const std::vector<std::string>& arguments);

// Checks the output of a run whose standard output took every write: every LF is
// preceded by CR, and a non-empty output ends in CR LF; status 0 gives report lines
// only, each at least 53 characters long and framed by a date and a count; status 1
// gives exactly one line, a message of the tool.
void checkOutputShape(const RunResult& result);

}  // namespace kestrum::fuzz

#endif  // KESTRUM_FUZZ_FUZZ_SUPPORT_H_
