// The platform on Windows, on the Win32 API: the local time's year, CreateFileW
// with a share mode that keeps writers out, positional ReadFile, and WriteFile on
// the standard handles, so that bytes leave untranslated.
#ifndef KESTRUM_PLATFORM_WIN32_H_
#define KESTRUM_PLATFORM_WIN32_H_

#include <cstdint>

#include "platform.h"

namespace kestrum {

class Win32Platform : public Platform {
 public:
  // Takes the standard handles, and turns off the system's dialog boxes for
  // critical errors (a drive without its medium), so that such an open just fails.
  Win32Platform();

  std::optional<std::uint16_t> localYear() override;
  std::unique_ptr<InputFile> openFile(const std::string& name) override;
  bool stdoutIsConsole() override;
  WriteStatus writeStdout(const char* data, std::size_t size) override;
  void writeStderr(std::string_view text) override;
  std::string lastWriteError() override;
  unsigned processorCount() override;

 private:
  void* stdout_;  // the HANDLEs, typed here without <windows.h>
  void* stderr_;
  std::uint32_t lastWriteErrorCode_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_PLATFORM_WIN32_H_
