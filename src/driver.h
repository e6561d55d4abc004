// The run from the command line to the exit status: the phases in order, and the
// one message that ends a failed run.
#ifndef KESTRUM_DRIVER_H_
#define KESTRUM_DRIVER_H_

#include <string>
#include <vector>

#include "platform.h"

namespace kestrum {

inline constexpr char USAGE_TEXT[] =
    "\nCalculates theoretical maximum number of traded indexes\n\n"
    "   Usage KESTRUM.EXE <input file, default is INDEX.CSV>\n\n";
inline constexpr char CANNOT_OPEN_TEXT[] = "Error: cannot open file ";
inline constexpr char CANNOT_READ_TEXT[] = "Error: cannot read file ";
inline constexpr char CANNOT_ALLOCATE_TEXT[] = "Error: cannot allocate enough memory\n";
inline constexpr char NO_LOCAL_DATE_TEXT[] = "Error: cannot read the local date\n";

// Runs the tool with the command-line arguments (without the program's name) and
// returns the exit status: 0 after a complete run, 1 after a usage request, any
// failure, or a write to standard output that failed. Memory refused anywhere in
// the run shows as std::bad_alloc, which only this catches (the year reading
// carries one over from its threads): the run then ends with CANNOT_ALLOCATE_TEXT.
int runKestrum(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace kestrum

#endif  // KESTRUM_DRIVER_H_
