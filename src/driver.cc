#include "driver.h"

#include <memory>
#include <new>

#include "day_table.h"
#include "index_definition.h"
#include "input.h"
#include "name_table.h"
#include "output.h"
#include "report.h"
#include "year_reading.h"

namespace kestrum {
namespace {

// Why a run ended early; the message is written by finish() alone.
struct Failure {
  enum Kind { kNone, kUsage, kCannotOpen, kCannotRead, kCannotAllocate, kNoLocalDate } kind = kNone;
  std::string fileName;
};

Failure fromWalk(const WalkResult& walk) {
  switch (walk.status) {
    case WalkResult::kCannotOpen:
      return {Failure::kCannotOpen, walk.fileName};
    case WalkResult::kCannotRead:
      return {Failure::kCannotRead, walk.fileName};
    case WalkResult::kOk:
      break;
  }
  return {};
}

// The phases in order; the first failure ends them. The tables live in the
// caller's scope so that the report can read limit names from the constituents.
Failure runPhases(Platform& platform, const std::vector<std::string>& arguments,
                  IndexDefinition& definition, DayTable& table) {
  if (arguments.size() >= 2) return {Failure::kUsage, {}};
  const std::string fileName = arguments.empty() ? DEFAULT_INDEX_FILE : arguments[0];

  std::unique_ptr<TextFile> file = openTextFile(platform, fileName);
  if (!file) return {Failure::kCannotOpen, fileName};
  const std::optional<std::uint16_t> currentYear = platform.localYear();  // read once per run
  if (!currentYear) return {Failure::kNoLocalDate, {}};

  LineBuffer line;
  FieldSplitter fields;
  const DefinitionRead read = readIndexDefinition(*file, line, fields, definition);
  const bool readFailed = file->readFailed();
  closeTextFile(file);
  if (readFailed) return {Failure::kCannotRead, fileName};
  if (read == DefinitionRead::kNoConstituents) return {Failure::kCannotAllocate, {}};

  const YearRange range{startYearOf(definition.startDate), *currentYear};
  if (!allocateDayTable(range, table)) return {Failure::kCannotAllocate, {}};
  // The index pass and the constituent pass, in one reading of each year file.
  const NameTable names(definition);
  return fromWalk(readYearFiles(platform, definition, names, range, table));
}

void writeFailure(Output& out, const Failure& failure) {
  switch (failure.kind) {
    case Failure::kUsage:
      out.write(USAGE_TEXT);
      break;
    case Failure::kCannotOpen:
      out.write(CANNOT_OPEN_TEXT);
      out.write(failure.fileName);
      out.write("\n");
      break;
    case Failure::kCannotRead:
      out.write(CANNOT_READ_TEXT);
      out.write(failure.fileName);
      out.write("\n");
      break;
    case Failure::kCannotAllocate:
      out.write(CANNOT_ALLOCATE_TEXT);
      break;
    case Failure::kNoLocalDate:
      out.write(NO_LOCAL_DATE_TEXT);
      break;
    case Failure::kNone:
      break;
  }
}

}  // namespace

int runKestrum(Platform& platform, const std::vector<std::string>& arguments) {
  Output out(platform);
  Failure failure;
  {
    IndexDefinition definition;
    DayTable table;
    try {
      failure = runPhases(platform, arguments, definition, table);
      if (failure.kind == Failure::kNone) writeReport(out, table);
    } catch (const std::bad_alloc&) {  // memory refused anywhere in the run
      failure = {Failure::kCannotAllocate, {}};
    }
  }
  writeFailure(out, failure);
  out.flush();
  switch (out.status()) {
    case WriteStatus::kOk:
      break;
    case WriteStatus::kClosed:  // the reader left early (head, a closed pipe): no message
      return 1;
    case WriteStatus::kFailed:
      platform.writeStderr("kestrum: cannot write standard output: " + platform.lastWriteError() +
                           "\n");
      return 1;
  }
  return failure.kind == Failure::kNone ? 0 : 1;
}

}  // namespace kestrum
