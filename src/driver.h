// The run from the command line to the exit status: the phases in order, and the
// one message that ends a failed run. The phases are shared by the tools; each
// renders the tables of a complete run in its own way.
#ifndef KESTRUM_DRIVER_H_
#define KESTRUM_DRIVER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "day_table.h"
#include "index_definition.h"
#include "platform.h"

namespace kestrum {

inline constexpr char USAGE_TEXT[] =
    "\nCalculates theoretical maximum number of traded indexes\n\n"
    "   Usage KESTRUM.EXE <input file, default is INDEX.CSV>\n\n";
inline constexpr char CANNOT_OPEN_TEXT[] = "Error: cannot open file ";
inline constexpr char CANNOT_READ_TEXT[] = "Error: cannot read file ";
inline constexpr char CANNOT_ALLOCATE_TEXT[] = "Error: cannot allocate enough memory\n";
inline constexpr char NO_LOCAL_DATE_TEXT[] = "Error: cannot read the local date\n";

// Why a run ended before its result; kNone after a complete run.
struct RunFailure {
  enum Kind { kNone, kUsage, kCannotOpen, kCannotRead, kCannotAllocate, kNoLocalDate } kind = kNone;
  std::string fileName;  // the file that could not be opened or read
};

// What a tool makes of a complete run: the tables after both passes.
using RenderRun = std::function<void(const IndexDefinition&, const DayTable&)>;

// Runs the phases for the command-line arguments (without the program's name):
// the arguments, the index definition file, the day table and both passes; after
// a complete run it calls render once. Memory refused anywhere, in render too,
// shows as std::bad_alloc, which only this catches (the year reading carries one
// over from its threads): it ends as kCannotAllocate. The tables are released
// before it returns.
RunFailure runPhases(Platform& platform, const std::vector<std::string>& arguments,
                     const RenderRun& render);

// The message a failed run ends with, usageText for a usage request; empty for
// a complete run.
std::string failureMessage(const RunFailure& failure, std::string_view usageText);

// The exit status of a run that ended with failure and whose standard output is
// in outputStatus: 0 after a complete run whose output all went out, 1 otherwise.
// A failed write is told on standard error under programName, a reader that left
// early (a closed pipe) is not.
int exitStatus(Platform& platform, std::string_view programName, const RunFailure& failure,
               WriteStatus outputStatus);

// Runs the tool with the command-line arguments (without the program's name) and
// returns the exit status: 0 after a complete run, 1 after a usage request, any
// failure, or a write to standard output that failed. Everything, the messages
// too, goes to standard output.
int runKestrum(Platform& platform, const std::vector<std::string>& arguments);

inline constexpr char CHART_USAGE_TEXT[] =
    "\nDraws theoretical maximum number of traded indexes as an SVG image\n\n"
    "   Usage kestrum-chart <input file, default is INDEX.CSV>\n\n";

// Runs the same phases on the same files as runKestrum and writes the chart of a
// complete run (renderChart) to standard output instead of the report. Messages
// go to standard error, so a failed run writes nothing to standard output.
// Returns 0 after a complete run whose chart all went out, 1 otherwise.
int runKestrumChart(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kestrum

#endif  // KESTRUM_DRIVER_H_
