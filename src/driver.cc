/*
 * Carries a run from its arguments to an exit status for two front ends, one writing a report and
 * one an SVG chart. Both go through runPhases, which owns the definition and the day table, has
 * runPhasesOn fill them, and hands them to the caller's render function only when no phase failed.
 * Failures travel as RunFailure values, except refused memory, which arrives as an exception and
 * is turned into one. The front ends then differ in where the message goes, and exitStatus
 * combines the failure with the outcome of writing standard output.
 */
#include "driver.h"

#include <memory>
#include <new>

#include "chart.h"
#include "day_table.h"
#include "index_definition.h"
#include "input.h"
#include "name_table.h"
#include "output.h"
#include "report.h"
#include "year_reading.h"

namespace kestrum {
namespace {

// A walk that went well falls out of the switch to the default RunFailure, whose kind is kNone, so
// runPhases goes on to render.
RunFailure fromWalk(const WalkResult& walk) {
  switch (walk.status) {
    case WalkResult::kCannotOpen:
      return {RunFailure::kCannotOpen, walk.fileName};
    case WalkResult::kCannotRead:
      return {RunFailure::kCannotRead, walk.fileName};
    case WalkResult::kOk:
      break;
  }
  return {};
}

// The phases in order; the first failure ends them. The tables live in the
// caller's scope so that the report can read limit names from the constituents.
RunFailure runPhasesOn(Platform& platform, const std::vector<std::string>& arguments,
                       IndexDefinition& definition, DayTable& table) {
  // The program's name is not among the arguments: one argument is the file name, none selects the
  // default, and two already give the usage text.
  if (arguments.size() >= 2) return {RunFailure::kUsage, {}};
  const std::string fileName = arguments.empty() ? DEFAULT_INDEX_FILE : arguments[0];

  std::unique_ptr<TextFile> file = openTextFile(platform, fileName);
  if (!file) return {RunFailure::kCannotOpen, fileName};
  const std::optional<std::uint16_t> currentYear = platform.localYear();  // read once per run
  if (!currentYear) return {RunFailure::kNoLocalDate, {}};

  LineBuffer line;
  FieldSplitter fields;
  const DefinitionRead read = readIndexDefinition(*file, line, fields, definition);
  // Asked before closeTextFile gives up the file, and tested before the result in read: a read
  // that broke off could also leave no constituents, and the read error is the one to report.
  const bool readFailed = file->readFailed();
  closeTextFile(file);
  if (readFailed) return {RunFailure::kCannotRead, fileName};
  if (read == DefinitionRead::kNoConstituents) return {RunFailure::kCannotAllocate, {}};

  const YearRange range{startYearOf(definition.startDate), *currentYear};
  if (!allocateDayTable(range, table)) return {RunFailure::kCannotAllocate, {}};
  // The index pass and the constituent pass, in one reading of each year file.
  const NameTable names(definition);
  return fromWalk(readYearFiles(platform, definition, names, range, table));
}

}  // namespace

RunFailure runPhases(Platform& platform, const std::vector<std::string>& arguments,
                     const RenderRun& render) {
  IndexDefinition definition;
  DayTable table;
  try {
    RunFailure failure = runPhasesOn(platform, arguments, definition, table);
    // Inside the try block, so that memory refused while rendering also ends as kCannotAllocate;
    // render may have produced part of its output by then.
    if (failure.kind == RunFailure::kNone) render(definition, table);
    return failure;
  } catch (const std::bad_alloc&) {
    return {RunFailure::kCannotAllocate, {}};
  }
}

std::string failureMessage(const RunFailure& failure, std::string_view usageText) {
  switch (failure.kind) {
    case RunFailure::kUsage:
      return std::string(usageText);
    case RunFailure::kCannotOpen:
      return CANNOT_OPEN_TEXT + failure.fileName + "\n";
    case RunFailure::kCannotRead:
      return CANNOT_READ_TEXT + failure.fileName + "\n";
    case RunFailure::kCannotAllocate:
      return CANNOT_ALLOCATE_TEXT;
    case RunFailure::kNoLocalDate:
      return NO_LOCAL_DATE_TEXT;
    case RunFailure::kNone:
      break;
  }
  return {};
}

int exitStatus(Platform& platform, std::string_view programName, const RunFailure& failure,
               WriteStatus outputStatus) {
  // The output status is judged first: a failed or closed output gives 1 even after a complete
  // run.
  switch (outputStatus) {
    case WriteStatus::kOk:
      break;
    case WriteStatus::kClosed:  // the reader left early (head, a closed pipe): no message
      return 1;
    case WriteStatus::kFailed:
      platform.writeStderr(std::string(programName) +
                           ": cannot write standard output: " + platform.lastWriteError() + "\n");
      return 1;
  }
  return failure.kind == RunFailure::kNone ? 0 : 1;
}

int runKestrum(Platform& platform, const std::vector<std::string>& arguments) {
  Output out(platform);
  const RunFailure failure =
      runPhases(platform, arguments,
                [&out](const IndexDefinition&, const DayTable& table) { writeReport(out, table); });
  out.write(failureMessage(failure, USAGE_TEXT));
  // Must come before status() is read, so that a failure in this last write still reaches the exit
  // status.
  out.flush();
  return exitStatus(platform, "kestrum", failure, out.status());
}

int runKestrumChart(Platform& platform, const std::vector<std::string>& arguments) {
  std::string svg;
  const RunFailure failure = runPhases(
      platform, arguments, [&svg](const IndexDefinition& definition, const DayTable& table) {
        svg = renderChart(definition.indexName, table);
      });
  // Returns before the write to standard output, so svg is written only once render has filled it.
  if (failure.kind != RunFailure::kNone) {
    platform.writeStderr(failureMessage(failure, CHART_USAGE_TEXT));
    return 1;
  }
  // The document as it is: its line ends are not turned into CR LF.
  return exitStatus(platform, "kestrum-chart", failure,
                    platform.writeStdout(svg.data(), svg.size()));
}

}  // namespace kestrum
