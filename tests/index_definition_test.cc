/*
 * Checks how an index definition is read from text: a header with name, constituent count and
 * start date, then the constituent lines it counts. readDefinition puts the bytes into an
 * in-memory platform, opens them as INDEX.CSV, runs the reader once and takes one further line, so
 * a test sees both the result and the place where reading stopped. The count steers all that
 * follows the header: it sets the number of constituents and of line reads, and a count of zero
 * gives a failure.
 */
#include "index_definition.h"

#include <gtest/gtest.h>

#include "memory_platform.h"

namespace kestrum {
namespace {

// The definition is kept on failure too, so a test can look at what a failed reading left in it.
struct Read {
  bool allocated;
  IndexDefinition definition;
  std::string nextLine;  // what the file still gives after the reading
};

Read readDefinition(const std::string& bytes) {
  testing::MemoryPlatform platform;
  platform.files["INDEX.CSV"].bytes = bytes;
  std::unique_ptr<TextFile> file = openTextFile(platform, "INDEX.CSV");
  LineBuffer line;
  FieldSplitter fields;
  Read read;
  read.allocated =
      readIndexDefinition(*file, line, fields, read.definition) == DefinitionRead::kRead;
  // This extra read goes on where the reader stopped; nextLine stays empty when the file has
  // nothing more to give.
  if (file->readLine(line)) read.nextLine.assign(line.data, line.size);
  return read;
}

// The header's fields as the splitter gives them; a field it does not give keeps
// its zero.
TEST(IndexHeader, ReadsNameCountAndStartDate) {
  // Numbers wrap rather than saturate: a date of -1 becomes 4294967295. Blanks around a name
  // belong to it.
  const struct {
    const char* bytes;
    const char* name;
    std::uint16_t count;
    std::uint32_t startDate;
  } cases[] = {
      {"IDX,2,19970101,ignored\nA,1.5\nB,2\n", "IDX", 2, 19970101},
      {",IDX,,1,,19970101\nA,1\n", "IDX", 1, 19970101},  // empty fields are skipped
      {"IDX,65537\nA,1\n", "IDX", 1, 0},                 // the count cut to 16 bits, no date
      {"IDX,1,-1\nA,1\n", "IDX", 1, 4294967295u},
      {" IDX ,1,19970101\nA,1\n", " IDX ", 1, 19970101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Read r = readDefinition(c.bytes);
    ASSERT_TRUE(r.allocated);
    EXPECT_EQ(r.definition.indexName, c.name);
    EXPECT_EQ(r.definition.constituentCount, c.count);
    EXPECT_EQ(r.definition.startDate, c.startDate);
    // The vector is sized by the count after its cut, so 65537 in the header makes one
    // constituent.
    EXPECT_EQ(r.definition.constituents.size(), c.count);
  }
  Read two = readDefinition(cases[0].bytes);
  EXPECT_EQ(two.definition.constituents[0].name, "A");
  EXPECT_EQ(two.definition.constituents[0].weight, 1.5f);
  EXPECT_EQ(two.definition.constituents[1].name, "B");
  EXPECT_EQ(two.definition.constituents[1].weight, 2.0f);
}

TEST(IndexHeader, NoConstituentsIsAnAllocationFailure) {
  // The count is 0 in each case: the field is absent, has no digits, is 0 itself, or is 65536,
  // whose low 16 bits are all zero.
  const char* headers[] = {
      "", "IDX\n", "IDX,0,19970101\n", "IDX,abc,19970101\n", "IDX,65536,19970101\nA,1\n", "\n"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    Read r = readDefinition(header);
    EXPECT_FALSE(r.allocated);
    EXPECT_TRUE(r.definition.constituents.empty());
  }
  Read r = readDefinition("IDX,0\nA,1\n");
  EXPECT_EQ(r.nextLine, "A,1\n") << "no constituent line is read after the failure";
}

TEST(IndexHeader, LongHeaderLeavesItsRestAsTheFirstConstituentLine) {
  // "IDX,1,19970101," is 15 characters, and 112 more make 127, the most one read delivers. The
  // next read therefore starts exactly at "TAIL,7", which takes the place of the only constituent,
  // and "A,1" is left over.
  const std::string header = "IDX,1,19970101," + std::string(112, 'x') + "TAIL,7\n";
  ASSERT_GT(header.size(), 127u);
  Read r = readDefinition(header + "A,1\n");
  ASSERT_TRUE(r.allocated);
  EXPECT_EQ(r.definition.constituents[0].name, "TAIL");
  EXPECT_EQ(r.definition.constituents[0].weight, 7.0f);
}

struct EntryCase {
  const char* line;
  std::string name;
  float weight;
};

TEST(ConstituentLines, NameAndWeightRules) {
  // A field that ends the line keeps its LF, so whether a comma follows the name decides if the LF
  // lands in the name or in the weight. A weight without digits, or none at all, reads as 0.
  const EntryCase cases[] = {
      {"A,0.1\n", "A", 0.1f},
      {"A,3,ignored\n", "A", 3.0f},
      {",,A,,2\n", "A", 2.0f},
      {" A,2\n", " A", 2.0f},
      {"A\n", "A\n", 0.0f},  // no comma: the name keeps its LF
      {"A,\n", "A", 0.0f},   // the weight is the LF alone
      {"\n", "\n", 0.0f},    // a blank line is a name of one LF
      {",,,\n", "\n", 0.0f},
      {",,,", "", 0.0f},  // no field at all
      {"A,1e40\n", "A", std::numeric_limits<float>::infinity()},
      {"A,-2\n", "A", -2.0f},
      {"LONGERNAME12345,4\n", "LONGERNAME12345", 4.0f},  // kept whole
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.line);
    Read r = readDefinition(std::string("IDX,1,19970101\n") + c.line);
    ASSERT_TRUE(r.allocated);
    EXPECT_EQ(r.definition.constituents[0].name, c.name);
    EXPECT_EQ(r.definition.constituents[0].weight, c.weight);
  }
}

TEST(ConstituentLines, ExactlyCountReadAttempts) {
  // Two of the three attempts find no line; their entries keep empty names and the reading still
  // succeeds.
  Read fewer = readDefinition("IDX,3,1\nA,1\n");
  ASSERT_TRUE(fewer.allocated);
  EXPECT_EQ(fewer.definition.constituents[0].name, "A");
  EXPECT_EQ(fewer.definition.constituents[1].name, "");
  EXPECT_EQ(fewer.definition.constituents[2].name, "");

  Read more = readDefinition("IDX,1,1\nA,1\nB,2\n");
  EXPECT_EQ(more.definition.constituents.size(), 1u);
  EXPECT_EQ(more.nextLine, "B,2\n") << "lines past the count are never read";

  Read last = readDefinition("IDX,2,1\nA,1\nB");  // last line: no comma, no LF
  EXPECT_EQ(last.definition.constituents[1].name, "B");
  EXPECT_EQ(last.definition.constituents[1].weight, 0.0f);
}

}  // namespace
}  // namespace kestrum
