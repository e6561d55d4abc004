// The one in-memory platform of the tests, fuzzers and benchmarks: a fixed year,
// files that live in memory and answer reads as they are told to, a chosen
// processor count, and standard output kept in a string. An opened file reads
// the stored bytes where they are, so the stored file must outlive it.
#ifndef KESTRUM_TESTING_MEMORY_PLATFORM_H_
#define KESTRUM_TESTING_MEMORY_PLATFORM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace kestrum::testing {

// What of a stored file readCachedAt finds in memory, as the page cache would
// hold it: all of it, nothing (a file on storage), or its first half (a file
// partly read before).
enum class InMemory { kAll, kNone, kFirstHalf };

// A file kept in memory, and how it answers reads.
struct StoredFile {
  std::string bytes;
  bool disk = true;       // false: a pipe or device, where the first Ctrl-Z ends the input
  std::size_t chunk = 0;  // most bytes one read gives; 0: no limit
  bool wander = false;    // read() gives sizes that wander between 1 and chunk
  // Reading byte failAfter or any later one fails, by read() and readAt() alike:
  // the bytes before it are delivered, then -1.
  std::optional<std::size_t> failAfter;
  std::optional<int> opensLeft;  // opens that succeed; then it is gone
  // The size the open tells, when it differs from the bytes: larger for a file
  // cut short since, smaller for one that grows while it is read.
  std::optional<std::uint64_t> sizeAtOpen;
  InMemory inMemory = InMemory::kAll;
  // Cut short while it is read: after cutAfterReads positional reads (readAt,
  // readCachedAt, counted in the order they come, from whatever thread), it
  // holds only its first cutTo bytes.
  std::optional<std::size_t> cutAfterReads;
  std::size_t cutTo = 0;
  // Replaced by another file (a mv over it) before the open after
  // opensBeforeReplacement opens: it then holds replacement.
  std::optional<int> opensBeforeReplacement;
  std::string replacement;
  std::uint64_t version = 0;  // one more at each replacement: part of its identity
};

// A count that threads may add to at once, and that copies as its value does.
struct SharedCount {
  std::atomic<std::uint64_t> value{0};
  SharedCount() = default;
  SharedCount(const SharedCount& other) : value(other.value.load()) {}
  SharedCount& operator=(const SharedCount& other) {
    value = other.value.load();
    return *this;
  }
  void add(std::uint64_t n) { value.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t load() const { return value.load(); }
};

// How a reader used its files; every flag is a misuse.
struct ReadLog {
  int open = 0;                 // files open now
  int mostOpen = 0;             // most files open at once
  bool readAfterEnd = false;    // a read() after one that gave 0 or -1
  bool readAfterCtrlZ = false;  // a pipe read() after one that delivered a Ctrl-Z
  SharedCount readsAt;          // readAt calls, from several threads at once
};

// An InputFile over stored that writes its use into log; both must outlive it.
std::unique_ptr<InputFile> openStoredFile(const StoredFile& stored, ReadLog& log);

class MemoryPlatform : public Platform {
 public:
  std::optional<std::uint16_t> year = 2000;
  std::map<std::string, StoredFile> files;
  bool console = false;
  unsigned processors = 1;  // what processorCount() tells

  // Standard output: what reached it, and the size of every write.
  std::string out;
  std::vector<std::size_t> writes;
  std::optional<std::size_t> outputRoom;  // writes fail once this many bytes are out
  WriteStatus failureStatus = WriteStatus::kFailed;
  std::string err;

  std::vector<std::string> opened;  // every name asked for, in order
  int yearReads = 0;
  ReadLog log;

  // Adds an empty file for every year from `from` to `to` that has none yet.
  void addEmptyYears(std::uint16_t from, std::uint16_t to);

  std::optional<std::uint16_t> localYear() override;
  std::unique_ptr<InputFile> openFile(const std::string& name) override;
  bool stdoutIsConsole() override { return console; }
  WriteStatus writeStdout(const char* data, std::size_t size) override;
  void writeStderr(std::string_view text) override { err.append(text); }
  unsigned processorCount() override { return processors; }
  std::string lastWriteError() override { return "No space left on device"; }
};

// Every "\n" of text as "\r\n", as the tool's output shows it.
std::string crlf(std::string_view text);

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTING_MEMORY_PLATFORM_H_
