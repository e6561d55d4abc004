// An in-memory platform for the benchmarks: files served from strings, a fixed
// year, and standard output kept in a string, so that a timed run touches no disk.
#ifndef KESTRUM_BENCH_MEMORY_PLATFORM_H_
#define KESTRUM_BENCH_MEMORY_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform.h"

namespace kestrum::bench {

// A disk file whose bytes live elsewhere and outlive it; every read gives as much
// as asked for.
class MemoryInputFile : public InputFile {
 public:
  explicit MemoryInputFile(std::string_view bytes) : bytes_(bytes) {}

  std::ptrdiff_t read(char* data, std::size_t size) override;
  bool isDiskFile() const override { return true; }
  std::optional<std::uint64_t> size() const override {
    if (bytes_.empty()) return std::nullopt;
    return bytes_.size();
  }
  std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) override;

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Files by name, a fixed local year, a chosen processor count, and standard
// output in `out`. Opening a file copies nothing.
class MemoryPlatform : public Platform {
 public:
  std::uint16_t year = 2000;
  unsigned processors = 1;  // what processorCount() reports
  std::map<std::string, std::string> files;
  std::string out;  // everything written to standard output since the last clear

  std::optional<std::uint16_t> localYear() override { return year; }
  std::unique_ptr<InputFile> openFile(const std::string& name) override;
  bool stdoutIsConsole() override { return false; }
  WriteStatus writeStdout(const char* data, std::size_t size) override {
    out.append(data, size);
    return WriteStatus::kOk;
  }
  void writeStderr(std::string_view) override {}
  unsigned processorCount() override { return processors; }
  std::string lastWriteError() override { return {}; }
};

}  // namespace kestrum::bench

#endif  // KESTRUM_BENCH_MEMORY_PLATFORM_H_
