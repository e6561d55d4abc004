// The system's own platform layer, on every system: what it tells of a file.
#include "native_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace kestrum {
namespace {

using testing::TempDir;

std::optional<FileIdentity> identityOf(Platform& platform, const std::filesystem::path& path) {
  const std::unique_ptr<InputFile> file = platform.openFile(path.string());
  if (!file) {
    ADD_FAILURE() << "cannot open " << path.string();
    return std::nullopt;
  }
  return file->identity();
}

// Two opens of a file that did not change tell the same identity; a file moved
// over it, or the file written to, another.
TEST(NativePlatform, TellsAFileFromOneReplacedOrWrittenSince) {
  const std::unique_ptr<Platform> platform = makeNativePlatform();
  const TempDir dir;
  dir.write("1997.PRN", "IDX,D,19970102,0,1,1,2\n");
  dir.write("other.PRN", "IDX,D,19970102,0,1,1,2\n");
  const std::filesystem::path path = dir.path() / "1997.PRN";
  const std::optional<FileIdentity> first = identityOf(*platform, path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(identityOf(*platform, path), first);
  EXPECT_EQ(first->size, 23u);

  // The same bytes, but another file moved over the name.
  std::filesystem::rename(dir.path() / "other.PRN", path);
  const std::optional<FileIdentity> moved = identityOf(*platform, path);
  EXPECT_NE(moved, first);

  // Written to since: one more row.
  dir.write("1997.PRN", "IDX,D,19970102,0,1,1,2\nIDX,D,19970103,0,1,1,2\n");
  EXPECT_NE(identityOf(*platform, path), moved);
}

}  // namespace
}  // namespace kestrum
