// Whole runs of the tool on files cut from the fuzz input (see splitRunInput), on
// an in-memory platform whose year is 2000.
//
// Properties of every run (runChecked): status 0 or 1; every LF of the output after
// a CR and a non-empty output ending in CR LF; status 0 gives report lines of at
// least 53 characters in the report's columns, status 1 exactly one message; at
// most one file open at a time, none left open, no read past the end.
// Properties across runs:
//   - the same files give the same output twice, also with the processors the
//     platform reports for the scanning threads changed from 1 to 4;
//   - the fault of the options changes the outcome exactly so:
//       argument "INDEX.CSV"       nothing changes;
//       standard output closed or full at half the output
//                                  status 1, the first half of the output, and a
//                                  message on standard error only when it is full;
//       a read of INDEX.CSV or 1998.PRN fails halfway
//                                  nothing changes, or status 1 and "cannot read
//                                  file" naming that file;
//       no local date              status 1 and that message;
//       1998.PRN missing           nothing changes, or status 1 and "cannot open
//                                  file 1998.PRN".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "fuzz_support.h"

namespace kestrum::fuzz {
namespace {

RunResult runOnce(const RunInput& input, unsigned processors,
                  const std::vector<std::string>& arguments = {}) {
  MemoryPlatform platform;
  addRunFiles(input, platform);
  platform.processors = processors;
  return runChecked(platform, arguments);
}

// A message, which ends in LF, as it reaches standard output: the LF as CR LF.
std::string onStdout(std::string_view text) {
  std::string result(text.substr(0, text.size() - 1));
  result += "\r\n";
  return result;
}

std::string message(std::string_view prefix, std::string_view name) {
  std::string text(prefix);
  text += name;
  text += '\n';
  return onStdout(text);
}

void checkReadFailure(const RunInput& input, const std::string& name, const RunResult& clean) {
  MemoryPlatform platform;
  addRunFiles(input, platform);
  StoredFile& stored = platform.files.at(name);
  stored.failAfter = stored.bytes.size() / 2;
  const RunResult faulty = runChecked(platform, {});
  if (faulty != clean) {
    FUZZ_CHECK(faulty.status == 1);
    FUZZ_CHECK_EQ(faulty.out, message(CANNOT_READ_TEXT, name));
  }
}

void checkFault(const RunInput& input, const RunResult& clean) {
  switch (input.fault) {
    case Fault::kNone:
      break;
    case Fault::kExplicitArgument:
      FUZZ_CHECK(runOnce(input, 1, {"INDEX.CSV"}) == clean);
      break;
    case Fault::kStdoutClosed:
    case Fault::kStdoutFull: {
      const bool full = input.fault == Fault::kStdoutFull;
      MemoryPlatform platform;
      addRunFiles(input, platform);
      platform.outputRoom = clean.out.size() / 2;
      platform.failureStatus = full ? WriteStatus::kFailed : WriteStatus::kClosed;
      const RunResult faulty = runChecked(platform, {});
      if (clean.out.empty()) {
        FUZZ_CHECK(faulty == clean);
      } else {
        FUZZ_CHECK(faulty.status == 1);
        FUZZ_CHECK_EQ(faulty.out, clean.out.substr(0, *platform.outputRoom));
        FUZZ_CHECK(faulty.err.empty() != full);
      }
      break;
    }
    case Fault::kIndexReadFails:
      checkReadFailure(input, "INDEX.CSV", clean);
      break;
    case Fault::kYearReadFails:
      checkReadFailure(input, dataYearName(1), clean);
      break;
    case Fault::kNoLocalDate: {
      MemoryPlatform platform;
      addRunFiles(input, platform);
      platform.year.reset();
      const RunResult faulty = runChecked(platform, {});
      FUZZ_CHECK(faulty.status == 1);
      FUZZ_CHECK_EQ(faulty.out, onStdout(NO_LOCAL_DATE_TEXT));
      break;
    }
    case Fault::kYearFileMissing: {
      MemoryPlatform platform;
      addRunFiles(input, platform);
      platform.files.erase(dataYearName(1));
      const RunResult faulty = runChecked(platform, {});
      if (faulty != clean) {
        FUZZ_CHECK(faulty.status == 1);
        FUZZ_CHECK_EQ(faulty.out, message(CANNOT_OPEN_TEXT, dataYearName(1)));
      }
      break;
    }
  }
}

}  // namespace
}  // namespace kestrum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrum::fuzz;
  const RunInput input = splitRunInput(data, size);
  const RunResult clean = runOnce(input, 1);
  FUZZ_CHECK(runOnce(input, 1) == clean);
  FUZZ_CHECK(runOnce(input, 4) == clean);
  checkFault(input, clean);
  return 0;
}
