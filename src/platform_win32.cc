#include "platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cwchar>
#include <string>

#include "native_platform.h"
#include "wide_text.h"

namespace kestrum {
namespace {

// ReadFile and WriteFile count in DWORDs; larger requests are cut to this.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

std::wstring toWindows(const std::u16string& text) { return {text.begin(), text.end()}; }
std::u16string fromWindows(const wchar_t* text, std::size_t size) { return {text, text + size}; }

// The full path of a name, relative ones taken against the working directory, in
// the long-path form; nothing when the name has no such path.
std::optional<std::wstring> fullLongPath(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // too small: length is the size needed, terminator included
  }
  return toWindows(longPathForm(fromWindows(full.data(), full.size())));
}

class Win32File : public InputFile {
 public:
  Win32File(HANDLE handle, bool disk, std::optional<std::uint64_t> size,
            std::optional<FileIdentity> identity)
      : handle_(handle), disk_(disk), size_(size), identity_(identity) {}
  ~Win32File() override { ::CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::ptrdiff_t read(char* data, std::size_t size) override {
    if (disk_) {
      // At the file's own position, so that readAt never moves it.
      const std::ptrdiff_t got = readAt(data, size, position_);
      if (got > 0) position_ += static_cast<std::uint64_t>(got);
      return got;
    }
    DWORD got = 0;
    if (::ReadFile(handle_, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got,
                   nullptr)) {
      return static_cast<std::ptrdiff_t>(got);
    }
    // A pipe whose writer has closed it has ended.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  bool isDiskFile() const override { return disk_; }
  std::optional<std::uint64_t> size() const override { return size_; }
  std::optional<FileIdentity> identity() const override { return identity_; }

  // The handle is synchronous: the offset travels in the OVERLAPPED record, each
  // call has its own, and the system serialises the calls on the handle.
  std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (::ReadFile(handle_, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, &at)) {
      return static_cast<std::ptrdiff_t>(got);
    }
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }

 private:
  HANDLE handle_;
  bool disk_;
  std::optional<std::uint64_t> size_;
  std::optional<FileIdentity> identity_;
  std::uint64_t position_ = 0;
};

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &put,
                     nullptr)) {
      return false;
    }
    if (put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

}  // namespace

Win32Platform::Win32Platform()
    : stdout_(::GetStdHandle(STD_OUTPUT_HANDLE)), stderr_(::GetStdHandle(STD_ERROR_HANDLE)) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::optional<std::uint16_t> Win32Platform::localYear() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return now.wYear;
}

std::unique_ptr<InputFile> Win32Platform::openFile(const std::string& name) {
  if (name.empty()) return nullptr;
  const std::optional<std::u16string> wide = bytesToWide(name);
  if (!wide) return nullptr;
  const std::optional<std::wstring> path = fullLongPath(toWindows(*wide));
  if (!path) return nullptr;
  // Others may read the file while it is open here, but not write it: an open
  // fails while another program has the file open for writing.
  const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD type = ::GetFileType(handle);
  const bool disk = type == FILE_TYPE_DISK;
  std::optional<std::uint64_t> size;
  std::optional<FileIdentity> identity;
  if (disk) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::CloseHandle(handle);
      return nullptr;
    }
    const auto joined = [](DWORD high, DWORD low) {
      return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    identity =
        FileIdentity{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                     joined(info.nFileSizeHigh, info.nFileSizeLow),
                     static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime,
                                                      info.ftLastWriteTime.dwLowDateTime))};
    LARGE_INTEGER bytes;
    if (::GetFileSizeEx(handle, &bytes) && bytes.QuadPart > 0) {
      size = static_cast<std::uint64_t>(bytes.QuadPart);
    }
  }
  return std::make_unique<Win32File>(handle, disk, size, identity);
}

// A console is a character device that answers GetConsoleMode; NUL, also a
// character device, does not.
bool Win32Platform::stdoutIsConsole() {
  DWORD mode;
  return ::GetFileType(stdout_) == FILE_TYPE_CHAR && ::GetConsoleMode(stdout_, &mode);
}

WriteStatus Win32Platform::writeStdout(const char* data, std::size_t size) {
  if (writeAll(stdout_, data, size)) return WriteStatus::kOk;
  lastWriteErrorCode_ = ::GetLastError();
  // A reader that has gone away: a pipe closed at its other end (Windows says the
  // pipe is being closed, wine that it is not connected), or broken.
  if (lastWriteErrorCode_ == ERROR_BROKEN_PIPE || lastWriteErrorCode_ == ERROR_NO_DATA ||
      lastWriteErrorCode_ == ERROR_PIPE_NOT_CONNECTED) {
    return WriteStatus::kClosed;
  }
  return WriteStatus::kFailed;
}

void Win32Platform::writeStderr(std::string_view text) {
  writeAll(stderr_, text.data(), text.size());
}

// The system's text for the error, in English where the system has it, without
// its final line end.
std::string Win32Platform::lastWriteError() {
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, lastWriteErrorCode_, language, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0) continue;
    std::string message(text, length);
    ::LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }
  return "Windows error " + std::to_string(lastWriteErrorCode_);
}

// Counts the processors of the affinity mask, so that a run started with
// start /affinity uses only those.
unsigned Win32Platform::processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<unsigned>(active) : 1;
}

std::unique_ptr<Platform> makeNativePlatform() { return std::make_unique<Win32Platform>(); }

// The ANSI view of the command line (argv here) has lost every character outside
// the ANSI code page; the UTF-16 command line has them all. Its arguments are
// carried as UTF-8 bytes, which openFile turns back into the same UTF-16 name.
std::vector<std::string> nativeArguments(int /*argc*/, char** /*argv*/) {
  const wchar_t* line = ::GetCommandLineW();
  std::vector<std::u16string> split =
      splitCommandLine(line ? fromWindows(line, std::wcslen(line)) : std::u16string());
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < split.size(); ++i) arguments.push_back(wideToBytes(split[i]));
  return arguments;
}

}  // namespace kestrum
