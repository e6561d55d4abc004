/*
 * Checks the input layer from bytes to values: cutting a file into lines or pieces, splitting a
 * line into fields, turning fields into counts and dates, and comparing names. The line tests run
 * through readAll, which collects what readLine gives until it returns false; their results are
 * held either to written-out cases or to referenceLines, a plain model of the same rules. The disk
 * flag selects how Ctrl-Z is treated, and chunk varies the reads, which must not change the lines.
 */
#include "input.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_platform.h"

namespace kestrum {
namespace {

using testing::MemoryPlatform;
using testing::StoredFile;

// Every line or piece that readLine delivers, zero bytes included.
std::vector<std::string> readAll(const StoredFile& file) {
  MemoryPlatform platform;
  platform.files["F"] = file;
  std::unique_ptr<TextFile> text = openTextFile(platform, "F");
  std::vector<std::string> lines;
  // One buffer serves all the reads, so each line is copied out, by size rather than up to a zero
  // byte, before the next call overwrites it.
  LineBuffer line;
  while (text->readLine(line)) lines.emplace_back(line.data, line.size);
  EXPECT_FALSE(text->readLine(line)) << "the end is sticky";
  return lines;
}

// The rules written the slow way: translate the bytes one by one, then cut.
std::vector<std::string> referenceLines(const std::string& raw, bool disk) {
  std::string bytes = raw;
  // A disk file loses at most one Ctrl-Z, and only as its very last byte; any other input ends at
  // the first one, wherever it stands.
  if (disk) {
    if (!bytes.empty() && bytes.back() == CTRL_Z) bytes.pop_back();
  } else if (std::size_t z = bytes.find(CTRL_Z); z != std::string::npos) {
    bytes.resize(z);
  }
  std::string translated;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF goes. "A\r\r\n" thus becomes "A\r\n", and a CR that is the
    // last byte stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    translated += bytes[i];
  }
  std::vector<std::string> lines;
  std::string current;
  for (char c : translated) {
    current += c;
    // The limit of 127 counts translated bytes, LF included: 126 characters and CR LF are 128 raw
    // bytes but still one line. The clear is needed because a moved-from string has no specified
    // content.
    if (c == '\n' || current.size() == 127) lines.push_back(std::move(current)), current.clear();
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  bool disk;
  std::vector<std::string> want;
};

TEST(ReadLine, LineEndsCtrlZAndPieces) {
  // These lengths sit on the limit: 126 characters and an LF fill one piece of 127, while 127
  // characters leave the LF to come alone. Of 300, the last 46 and the LF make 47.
  const std::string a126(126, 'a'), a127(127, 'a'), a300(300, 'b');
  // Literals are split after \x1a where a B or C follows, since a hex escape would otherwise take
  // that letter as another digit.
  const LineCase cases[] = {
      {"empty file", "", true, {}},
      {"LF ends", "A,1\nB,2\n", true, {"A,1\n", "B,2\n"}},
      {"CR LF reads as LF", "A,1\r\nB,2\r\n", true, {"A,1\n", "B,2\n"}},
      {"last line without LF", "A\nB", true, {"A\n", "B"}},
      {"lone CR is ordinary", "A\rB\n", true, {"A\rB\n"}},
      {"CR CR LF keeps the first CR", "A\r\r\n", true, {"A\r\n"}},
      {"CR as the last byte stays", "A\r", true, {"A\r"}},
      {"final Ctrl-Z of a disk file is dropped", "A\n\x1a", true, {"A\n"}},
      {"two final Ctrl-Z keep the first", "A\x1a\x1a", true, {"A\x1a"}},
      {"Ctrl-Z inside a line stays",
       "A\x1a"
       "B\n",
       true,
       {"A\x1a"
        "B\n"}},
      {"Ctrl-Z ends a pipe",
       "A\nB\x1a"
       "C\nD\n",
       false,
       {"A\n", "B"}},
      {"zero bytes are delivered", std::string("A\0B\n", 4), true, {std::string("A\0B\n", 4)}},
      {"126 characters and LF come whole", a126 + "\n", true, {a126 + "\n"}},
      {"126 characters and CR LF come whole", a126 + "\r\n", true, {a126 + "\n"}},
      {"127 characters and LF come as two", a127 + "\n", true, {a127, "\n"}},
      {"127 characters and CR LF come as two", a127 + "\r\n", true, {a127, "\n"}},
      {"300 characters come as 127, 127, 47",
       a300 + "\n",
       true,
       {a300.substr(0, 127), a300.substr(127, 127), a300.substr(254) + "\n"}},
      {"CR line ends are one long line",
       std::string(200, '\r'),
       true,
       {std::string(127, '\r'), std::string(73, '\r')}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Small chunks put a CR and its LF into different reads; 127 to 129 place the read boundary
    // around the piece limit.
    for (std::size_t chunk : {0, 1, 2, 127, 128, 129}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      EXPECT_EQ(readAll({.bytes = c.bytes, .disk = c.disk, .chunk = chunk}), c.want);
    }
  }
}

// Random files of the bytes that matter, through reads of every size, against the
// slow rules; several files are larger than a block so that CR LF pairs and final
// Ctrl-Z fall on real block boundaries too.
TEST(ReadLine, MatchesByteByByteRules) {
  // The fixed seed gives the same files on each run, so the round number in a failure is enough to
  // find the case again.
  std::mt19937 random(20240601);
  const char alphabet[] = {'a', ',', '\r', '\n', '\x1a', '\0', '1'};
  for (int round = 0; round < 300; ++round) {
    // Six of the 300 rounds are big, with at least two whole blocks. Their numbers are even, so
    // they go by the disk rule below.
    const bool big = round % 50 == 0;
    std::size_t size = big ? TextFile::BLOCK_SIZE * 2 + random() % 1000 : random() % 700;
    std::string bytes;
    // Long runs without LF make pieces; short lines make CR LF pairs common.
    const std::uint32_t lineFeedOdds = round % 3 == 0 ? 400 : 12;
    for (std::size_t i = 0; i < size; ++i) {
      const auto r = random() % lineFeedOdds;
      bytes += r == 0 ? '\n' : r == 1 ? '\r' : alphabet[random() % sizeof alphabet];
    }
    const bool disk = round % 2 == 0;
    const std::size_t chunk = big ? 0 : random() % 5 == 0 ? 0 : 1 + random() % 200;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(readAll({.bytes = bytes, .disk = disk, .chunk = chunk}), referenceLines(bytes, disk));
  }
}

TEST(ReadLine, ReadFailureEndsTheFileAndIsSticky) {
  MemoryPlatform platform;
  // With chunks of 2, the four good bytes take two reads, and "C\n" lies beyond the failure.
  platform.files["F"] = {.bytes = "A\nB\nC\n", .chunk = 2, .failAfter = 4};  // fails after "A\nB\n"
  std::unique_ptr<TextFile> file = openTextFile(platform, "F");
  LineBuffer line;
  while (file->readLine(line)) {
  }
  // readLine returns false both at the end and on a failure; only readFailed tells them apart.
  EXPECT_TRUE(file->readFailed());
  EXPECT_FALSE(file->readLine(line));
}

TEST(OpenTextFile, MissingFileFails) {
  MemoryPlatform platform;
  EXPECT_EQ(openTextFile(platform, "NOPE"), nullptr);
}

struct FieldCase {
  std::string line;
  std::vector<std::string> want;
};

// An empty view can mark the end of the fields because empty fields are skipped, never returned. A
// zero byte ends the line for the splitter: "AB\0,12\n" gives "AB" alone, although size covers all
// seven bytes.
TEST(FieldSplitter, SkipsEmptyFieldsAndKeepsEverythingElse) {
  const FieldCase cases[] = {
      {"ABC,12.5,7\n", {"ABC", "12.5", "7\n"}},
      {"A,,B\n", {"A", "B\n"}},
      {",,A,B", {"A", "B"}},
      {" A , 12 \n", {" A ", " 12 \n"}},
      {"\n", {"\n"}},
      {",,,\n", {"\n"}},
      {",,,", {}},
      {"", {}},
      {std::string("AB\0,12\n", 7), {"AB"}},
      {"A\r,B\t\n", {"A\r", "B\t\n"}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line;
    ASSERT_LT(c.line.size(), LINE_BUFFER_SIZE);
    std::copy(c.line.begin(), c.line.end(), line.data);
    line.size = c.line.size();
    FieldSplitter fields;
    std::vector<std::string> got;
    for (std::string_view f = fields.firstField(line); !f.empty(); f = fields.nextField()) {
      // The field is a view, so its characters are copied before the splitter moves on.
      got.emplace_back(f);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(fields.nextField().empty()) << "stays exhausted";
  }
}

// The same text is read by both rules, which differ in width: count has 16 bits, date 32.
struct IntegerCase {
  const char* text;
  std::uint16_t count;
  std::uint32_t date;
};

TEST(IntegerRule, CountAndDate) {
  // Values are reduced modulo the width, not clamped: 19970102 - 304 * 65536 = 47158, and twenty
  // nines leave 1661992959 in 32 bits. One sign may follow leading blanks; a blank or second sign
  // after it gives 0. "\xa0" is not skipped as a blank.
  const IntegerCase cases[] = {
      {"12\n", 12, 12},
      {"  +7", 7, 7},
      {"12.9", 12, 12},
      {"1e3", 1, 1},
      {"1 2", 1, 1},
      {"abc", 0, 0},
      {"", 0, 0},
      {"- 5", 0, 0},
      {"+-1", 0, 0},
      {"-1", 65535, 4294967295u},
      {"65536", 0, 65536},
      {"65537", 1, 65537},
      {"4294967296", 0, 0},
      {"4294967297", 1, 1},
      {"-4294967295", 1, 1},
      {"\t\v\f\r\n19970102\r\n", 47158, 19970102},
      {"\xa0"
       "5",
       0, 0},
      {"99999999999999999999", static_cast<std::uint16_t>(1661992959u), 1661992959u},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fieldToCount(c.text), c.count);
    EXPECT_EQ(fieldToDate(c.text), c.date);
  }
}

// Eight-digit dates are read eight digits at a time; the result must be the
// digit-by-digit one, also next to other digits, signs and blanks.
TEST(IntegerRule, EightDigitDates) {
  // The characters '/' and ':' stand directly below '0' and above '9' in ASCII, and \x80 has the
  // high bit set, so a digit test on eight bytes at once must stop at them. A ninth digit must
  // still count, and -19970102 wraps to 4294967296 - 19970102 = 4274997194.
  const struct {
    const char* text;
    std::uint32_t want;
  } cases[] = {
      {"19970102", 19970102},  {"19970102\n", 19970102}, {"00000000", 0},
      {"99999999", 99999999},  {"1997010", 1997010},     {"199701023", 199701023},
      {"1997010x", 1997010},   {"1997/102", 1997},       {"-19970102", 4274997194u},
      {" 19970102", 19970102}, {"19970102,", 19970102},  {"9999999:", 9999999},
      {"0000000/", 0},         {"19970102.5", 19970102}, {"1997010\x80", 1997010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fieldToDate(c.text), c.want);
  }
}

// The LF case matters because a name that ends its line keeps the LF, and so differs from the same
// name before a comma.
TEST(SameName, ComparesEveryByte) {
  EXPECT_TRUE(sameName("ABC", "ABC"));
  EXPECT_FALSE(sameName("ABC", "ABC "));
  EXPECT_FALSE(sameName("ABC", "abc"));
  EXPECT_FALSE(sameName("ABC", "ABC\n"));
  EXPECT_FALSE(sameName("AB", "ABC"));
}

}  // namespace
}  // namespace kestrum
