/*
 * Fills a definition from the header line, then from one read per announced constituent. All reads
 * share one line buffer and one splitter, whose fields are views into that buffer, so each name is
 * copied before the next read. Missing lines or fields leave defaults instead of stopping the run
 * through the table.
 */
#include "index_definition.h"

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {
namespace {

void readHeader(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                IndexDefinition& definition) {
  if (!file.readLine(line)) return;
  std::string_view field = fields.firstField(line);
  if (field.empty()) return;
  definition.indexName.assign(field);
  if ((field = fields.nextField()).empty()) return;
  // Cut to 16 bits: 65537 announces one constituent, 65536 none, which the caller reports as
  // kNoConstituents.
  definition.constituentCount = fieldToCount(field);
  if ((field = fields.nextField()).empty()) return;
  definition.startDate = fieldToDate(field);
}

}  // namespace

DefinitionRead readIndexDefinition(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                                   IndexDefinition& definition) {
  readHeader(file, line, fields, definition);
  if (definition.constituentCount == 0) return DefinitionRead::kNoConstituents;
  definition.constituents.assign(definition.constituentCount, ConstituentEntry{});
  // Exactly one read attempt per entry, also past the end of the file.
  for (ConstituentEntry& entry : definition.constituents) {
    if (!file.readLine(line)) continue;
    std::string_view field = fields.firstField(line);
    if (field.empty()) continue;
    // A name that is the line's last field keeps its LF: "ABC\n" is stored with four characters.
    entry.name.assign(field);
    if ((field = fields.nextField()).empty()) continue;
    entry.weight = narrowToFloat(fieldToReal(field));
  }
  return DefinitionRead::kRead;
}

}  // namespace kestrum
