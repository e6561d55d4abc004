// The platform on POSIX: the local time zone's year, open(2)/read(2) and file
// descriptor 1.
#ifndef KESTRUM_PLATFORM_POSIX_H_
#define KESTRUM_PLATFORM_POSIX_H_

#include "platform.h"

namespace kestrum {

class PosixPlatform : public Platform {
 public:
  // Ignores SIGPIPE, so that a reader that goes away shows as a failed write.
  PosixPlatform();

  std::optional<std::uint16_t> localYear() override;
  std::unique_ptr<InputFile> openFile(const std::string& name) override;
  bool stdoutIsConsole() override;
  WriteStatus writeStdout(const char* data, std::size_t size) override;
  void writeStderr(std::string_view text) override;
  std::string lastWriteError() override;
  unsigned processorCount() override;

 private:
  int lastWriteErrno_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_PLATFORM_POSIX_H_
