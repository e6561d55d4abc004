// The outside world as the tool sees it: the local year, files read by name, and
// standard output. The POSIX implementation lives in platform_posix.cc, the
// Win32 one in platform_win32.cc; the tests use an in-memory fake
// (testing/memory_platform.h).
#ifndef KESTRUM_PLATFORM_H_
#define KESTRUM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// What tells one file from another, and a file from itself written since: the
// volume, the file's number on it, its size and when it was last written, each
// in the platform's own terms; equal for two opens of a file that did not change.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One file opened for reading, read forward once.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads up to size bytes into data. Returns the count read, 0 at the end of the
  // file, or -1 on a read error. Short reads are allowed.
  virtual std::ptrdiff_t read(char* data, std::size_t size) = 0;

  // True for a file on disk; false for a character device or a pipe, where the
  // first Ctrl-Z ends the input.
  virtual bool isDiskFile() const = 0;

  // The size of a file on disk when it can be read at offsets; nothing otherwise.
  virtual std::optional<std::uint64_t> size() const = 0;

  // Reads up to size bytes at offset, without moving the position of read(); may
  // be called from several threads at once. Returns the count read, 0 at the end
  // of the file, or -1 on a read error. Only for a file that gives a size().
  virtual std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) = 0;

  // Reads as readAt does, but only what the system holds in memory already,
  // without waiting for storage: the count may then be short of what the file
  // holds there, or 0 though the file goes on. Returns -1 on a read error. A
  // file that cannot tell what is in memory reads as readAt does.
  // The file's identity as it was opened; nothing where the platform cannot tell.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }

  virtual std::ptrdiff_t readCachedAt(char* data, std::size_t size, std::uint64_t offset) {
    return readAt(data, size, offset);
  }
};

// Outcome of a write to standard output.
enum class WriteStatus {
  kOk,
  kClosed,  // the reader went away (a closed pipe); nothing to report
  kFailed,  // any other failure, such as a full disk
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The calendar year of the local date, or nothing when it cannot be had.
  virtual std::optional<std::uint16_t> localYear() = 0;

  // Opens an existing file by name for reading; a relative name is taken against
  // the working directory. Returns null for an empty name, a missing file, a
  // directory, or anything else that cannot be opened for reading.
  virtual std::unique_ptr<InputFile> openFile(const std::string& name) = 0;

  // True when standard output is a console (a terminal).
  virtual bool stdoutIsConsole() = 0;

  // Writes all size bytes to standard output, or reports why it could not.
  virtual WriteStatus writeStdout(const char* data, std::size_t size) = 0;

  // Writes a diagnostic to standard error; failures are ignored.
  virtual void writeStderr(std::string_view text) = 0;

  // How many processors this process may run on; 1 when it cannot tell.
  virtual unsigned processorCount() = 0;

  // Describes the last kFailed write for the diagnostic, e.g. "No space left on device".
  virtual std::string lastWriteError() = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_PLATFORM_H_
