/*
 * Computes expected results the slow, direct way. Bytes are cut into lines by applying the Ctrl-Z
 * and CR LF rules first and the length limit after. The plain passes walk the year files twice
 * over one table: days are claimed first, and only then can constituent rows find them, so the
 * order is fixed. Finished tables are compared slot by slot, and limit names are escaped in the
 * message.
 */
#include "reference.h"

#include <bit>
#include <cstdint>
#include <cstdio>

#include "constituent_pass.h"
#include "input.h"

namespace kestrum::testing {

std::vector<std::string> referenceLines(std::string_view bytes, CtrlZRule ctrlZ) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == CTRL_Z && ctrlZ == CtrlZRule::kPipe) break;
    if (c == CTRL_Z && ctrlZ == CtrlZRule::kDiskFile && i + 1 == bytes.size()) break;
    // Dropped before the line is measured, so it takes no room in the limit. A CR before anything
    // else, or at the end, stays: CR CR LF becomes CR LF.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += c;
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    line += c;
    // The LF counts too: 126 characters and an LF make one line, while 127 and an LF make a piece
    // of 127 and then a lone LF.
    if (c == '\n' || line.size() == MAX_LINE_CHARACTERS) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

WalkResult runIndexPass(Platform& platform, const IndexDefinition& definition,
                        const YearRange& range, LineBuffer& line, DayTable& table) {
  FieldSplitter fields;
  std::vector<DaySlot> day;  // the row's day, if it makes one
  return walkYearFiles(platform, range, line, [&](const LineBuffer& row) {
    detail::takeIndexRow(row.text(), definition, fields, day);
    appendDays(table, day.data(), day.data() + day.size());
    // Without this the next row would append this row's day again.
    day.clear();
  });
}

WalkResult runConstituentPass(Platform& platform, const IndexDefinition& definition,
                              const NameTable& names, const YearRange& range, LineBuffer& line,
                              DayTable& table) {
  const detail::SlotLookup slots(table);
  FieldSplitter fields;
  return walkYearFiles(platform, range, line, [&](const LineBuffer& buffer) {
    detail::takeConstituentRow(buffer.text(), definition, names, slots, fields, table);
  });
}

PlainPasses plainPasses(Platform& platform, const IndexDefinition& definition,
                        const YearRange& range) {
  PlainPasses result;
  if (!allocateDayTable(range, result.table)) {
    result.walk.status = WalkResult::kCannotRead;
    result.walk.fileName = "(no day table)";
    return result;
  }
  LineBuffer line;
  result.walk = runIndexPass(platform, definition, range, line, result.table);
  if (result.walk.status == WalkResult::kOk) {
    const NameTable names(definition);
    result.walk = runConstituentPass(platform, definition, names, range, line, result.table);
  }
  return result;
}

namespace {

// The place of the entry whose name limitName views; -1 for none, -2 for a view
// into something else.
long entryOf(const IndexDefinition& definition, std::string_view limitName) {
  if (limitName.data() == nullptr || limitName.empty()) return -1;
  for (std::size_t i = 0; i < definition.constituents.size(); ++i) {
    const std::string& name = definition.constituents[i].name;
    // Compares where the text lies, not what it says, so two entries of the same name stay apart
    // and a copy of a name gives -2.
    if (name.data() == limitName.data() && name.size() == limitName.size()) {
      return static_cast<long>(i);
    }
  }
  return -2;
}

}  // namespace

std::string tableDifference(const DayTable& got, const IndexDefinition& gotDefinition,
                            const DayTable& want, const IndexDefinition& wantDefinition) {
  if (got.usedSlots() != want.usedSlots()) {
    return std::to_string(got.usedSlots()) + " days, expected " + std::to_string(want.usedSlots());
  }
  // By bits, a NaN equals the same NaN and 0.0 differs from -0.0; == would tell both the other
  // way.
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (std::size_t s = 1; s <= want.usedSlots(); ++s) {
    const DaySlot& g = got.slots[s];
    const DaySlot& w = want.slots[s];
    // A later check overwrites an earlier one: where date and limitName both differ, limitName is
    // told.
    std::string what;
    if (g.date != w.date) what = "date";
    if (g.matchCount != w.matchCount) what = "matchCount";
    if (bits(g.maxIndexes) != bits(w.maxIndexes)) what = "maxIndexes";
    if (bits(g.indexValue) != bits(w.indexValue)) what = "indexValue";
    if (bits(g.percentChange) != bits(w.percentChange)) what = "percentChange";
    if (entryOf(gotDefinition, g.limitName) != entryOf(wantDefinition, w.limitName)) {
      what = "limitName (" + escaped(g.limitName) + ", expected " + escaped(w.limitName) + ")";
    }
    if (!what.empty()) return "slot " + std::to_string(s) + ": " + what;
  }
  return {};
}

std::string escaped(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as 0x80 would otherwise be negative and print as ffffff80.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"') {
      result += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      result += hex;
    }
  }
  return result + "\"";
}

}  // namespace kestrum::testing
