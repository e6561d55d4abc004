// Test doubles and helpers: an in-memory platform, and a temporary directory.
#ifndef KESTRUM_TESTS_TEST_SUPPORT_H_
#define KESTRUM_TESTS_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace kestrum::testing {

// A file kept in memory.
struct FakeFile {
  std::string bytes;
  bool disk = true;                      // false: behaves as a pipe or device
  std::size_t chunk = 0;                 // most bytes one read gives; 0: no limit
  std::optional<std::size_t> failAfter;  // a read fails once this many bytes are read
  std::optional<int> opensLeft;          // opens that succeed; then it is gone
  // The size the open tells, when it differs from the bytes: larger for a file
  // that has been cut short since, smaller for one that grows while it is read.
  std::optional<std::uint64_t> sizeAtOpen;
};

// A platform whose year is fixed, whose files live in memory, and whose standard
// output is captured.
class FakePlatform : public Platform {
 public:
  std::optional<std::uint16_t> year = 2000;
  std::map<std::string, FakeFile> files;
  bool console = false;

  // Standard output: what reached it, and the size of every write.
  std::string out;
  std::vector<std::size_t> writes;
  std::optional<std::size_t> outputRoom;  // writes fail once this many bytes are out
  WriteStatus failureStatus = WriteStatus::kFailed;
  std::string err;

  std::vector<std::string> opened;  // every name asked for, in order
  int yearReads = 0;

  // Adds a file for every year from `from` to `to` that has none yet.
  void addEmptyYears(std::uint16_t from, std::uint16_t to);

  std::optional<std::uint16_t> localYear() override;
  std::unique_ptr<InputFile> openFile(const std::string& name) override;
  bool stdoutIsConsole() override { return console; }
  WriteStatus writeStdout(const char* data, std::size_t size) override;
  void writeStderr(std::string_view text) override { err.append(text); }
  std::string lastWriteError() override { return "No space left on device"; }
};

// Every "\n" of text as "\r\n", as the tool's output shows it.
std::string crlf(std::string_view text);

// A fresh directory below the system's temporary directory, removed with its
// contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTS_TEST_SUPPORT_H_
