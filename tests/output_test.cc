#include "output.h"

#include <gtest/gtest.h>

#include "driver.h"
#include "memory_platform.h"

namespace kestrum {
namespace {

using testing::MemoryPlatform;

// A run of 200 days of one index on a platform in 1998: about 11 KB of report.
MemoryPlatform manyDays() {
  MemoryPlatform p;
  p.year = 1998;
  p.files["INDEX.CSV"].bytes = "IDX,1,19970101\nA,3\n";
  std::string rows;
  for (int i = 0; i < 200; ++i) rows += "IDX,D,19970102,0,1,1,1\n";
  p.files["1997.PRN"].bytes = rows;
  p.files["1998.PRN"];
  return p;
}

TEST(Output, BlocksToAFileLinesToAConsole) {
  MemoryPlatform file = manyDays();
  EXPECT_EQ(runKestrum(file, {}), 0);
  ASSERT_EQ(file.writes.size(), (file.out.size() + 4095) / 4096);
  for (std::size_t i = 0; i + 1 < file.writes.size(); ++i) EXPECT_EQ(file.writes[i], 4096u);

  MemoryPlatform console = manyDays();
  console.console = true;
  EXPECT_EQ(runKestrum(console, {}), 0);
  EXPECT_EQ(console.out, file.out);
  EXPECT_EQ(console.writes, std::vector<std::size_t>(200, 55)) << "one write per CR LF line";
}

// Text is copied in runs, cut at the buffer's end where a run does not fit: the
// blocks are 4096 bytes wherever the line feeds fall, a CR LF split between two
// blocks too, and text given in pieces leaves as if given whole.
TEST(Output, BlocksAreTheSameWhereverTheLineFeedsFall) {
  for (std::size_t lineFeed : {0u, 1u, 4094u, 4095u, 4096u, 4097u, 4999u, 9000u}) {
    SCOPED_TRACE(lineFeed);
    std::string text(10000, 'x');
    text[lineFeed] = '\n';
    text += "\nend";
    MemoryPlatform p;
    Output out(p);
    out.write(std::string_view(text).substr(0, 5000));
    out.write(std::string_view(text).substr(5000));
    out.flush();
    std::string want;
    for (char c : text) {
      if (c == '\n') want += '\r';
      want += c;
    }
    EXPECT_EQ(p.out, want);
    ASSERT_EQ(p.writes.size(), (want.size() + 4095) / 4096);
    for (std::size_t i = 0; i + 1 < p.writes.size(); ++i) EXPECT_EQ(p.writes[i], 4096u);
  }
}

// A write that fails ends the run: nothing more is tried, and only a failure
// other than a reader that left early is told on standard error.
TEST(Output, FailedWriteEndsWithStatusOne) {
  const struct {
    const char* what;
    std::size_t room;
    WriteStatus status;
    std::size_t writes;
    const char* err;
  } cases[] = {
      {"full", 5000, WriteStatus::kFailed, 2,
       "kestrum: cannot write standard output: No space left on device\n"},
      {"closed", 0, WriteStatus::kClosed, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform p = manyDays();
    p.outputRoom = c.room;
    p.failureStatus = c.status;
    EXPECT_EQ(runKestrum(p, {}), 1);
    EXPECT_EQ(p.writes.size(), c.writes);
    EXPECT_EQ(p.err, c.err);
  }
}

}  // namespace
}  // namespace kestrum
