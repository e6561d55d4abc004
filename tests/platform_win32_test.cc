// The Win32 layer on the system itself: built and run only for Windows (under
// wine here).
#include "platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "wide_text.h"

namespace kestrum {
namespace {

using testing::TempDir;

// The UTF-16 units are copied one by one into wchar_t, which is 16 bits on Windows, so surrogate
// pairs survive. Bytes that bytesToWide cannot convert make value() throw, so pass only names that
// are valid.
std::wstring wide(const std::string& bytes) {
  const std::u16string text = bytesToWide(bytes).value();
  return {text.begin(), text.end()};
}

// Bytes that tell their offset: byte i is i * 7 mod 251.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 251 is prime and does not divide 7, so the sequence repeats only every 251 bytes: a block read
  // from a wrong offset differs unless the error is a multiple of 251. Byte 1000, for example, is
  // 7000 mod 251 = 223.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// Opens name with the given access and share mode, as another program would.
HANDLE holdOpen(const std::string& name, DWORD access, DWORD share) {
  // OPEN_EXISTING never creates the file, and a refused open gives INVALID_HANDLE_VALUE, not null.
  // The caller closes the handle.
  return ::CreateFileW(wide(name).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Standard output set to a handle for the scope, and back.
class StdoutAs {
 public:
  // The old handle is fetched in the initializer, before the body replaces it. The handle passed
  // in stays the caller's to close, after this scope has ended.
  explicit StdoutAs(HANDLE handle) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StdoutAs() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StdoutAs(const StdoutAs&) = delete;
  StdoutAs& operator=(const StdoutAs&) = delete;

 private:
  HANDLE saved_;
};

TEST(Win32Platform, ReadsAtOffsetsFromSeveralThreadsWithoutMovingTheReading) {
  TempDir dir;
  const std::string bytes = pattern(1 << 20);
  dir.write("1997.PRN", bytes);
  Win32Platform platform;
  std::unique_ptr<InputFile> file = platform.openFile((dir.path() / "1997.PRN").string());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->isDiskFile());
  EXPECT_EQ(file->size(), bytes.size());

  char head[100];
  // This read moves the sequential position to 100; the read after the threads have finished
  // relies on it.
  ASSERT_EQ(file->read(head, sizeof head), 100);
  EXPECT_EQ(std::string(head, 100), bytes.substr(0, 100));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> block(4096 + 17);
      // Threads start 1000 bytes apart and read 4113 bytes at a time, so their blocks overlap
      // while they run: thread 0 covers 0 to 4112, thread 1 covers 1000 to 5112.
      for (std::size_t offset = t * 1000; offset < bytes.size(); offset += 40000) {
        const std::ptrdiff_t got = file->readAt(block.data(), block.size(), offset);
        const std::size_t want = std::min(block.size(), bytes.size() - offset);
        if (got != static_cast<std::ptrdiff_t>(want) ||
            std::string(block.data(), want) != bytes.substr(offset, want)) {
          // Mismatches are only counted here and checked after the join; the counter is atomic
          // because the four threads share it.
          ++wrong;
        }
      }
    });
  }
  // The threads hold references to file, bytes and wrong, so they must end before the count is
  // read and before those locals go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);

  char tail[10];
  EXPECT_EQ(file->readAt(tail, sizeof tail, bytes.size()), 0) << "at the end";
  ASSERT_EQ(file->read(head, sizeof head), 100) << "read goes on where it was";
  EXPECT_EQ(std::string(head, 100), bytes.substr(100, 100));
}

TEST(Win32Platform, ShareModeKeepsWritersOut) {
  struct Case {
    const char* holder;
    DWORD access;
    DWORD share;
    bool opens;
  };
  // Windows checks sharing both ways: the holder's share mode must allow the new open's access,
  // and the new open's share mode must allow the access already held. The writer row is refused
  // although its holder shares everything, because the platform's own open does not share writing.
  // The last two rows are refused by the holder, which does not share reading. An access of 0
  // means that nobody holds the file.
  const Case cases[] = {
      {"nobody", 0, 0, true},
      {"a reader that lets others read", GENERIC_READ, FILE_SHARE_READ, true},
      {"a reader that lets others read and write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
       true},
      {"a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"a reader that shuts reading out", GENERIC_READ, FILE_SHARE_WRITE, false},
      {"a reader that shares nothing", GENERIC_READ, 0, false},
  };
  TempDir dir;
  dir.write("INDEX.CSV", "IDX,1,19970101\n");
  const std::string name = (dir.path() / "INDEX.CSV").string();
  Win32Platform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.access != 0) {
      held = holdOpen(name, c.access, c.share);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    // The returned file is a temporary that is destroyed at the end of this statement. Were it
    // kept open, the holder of the writer row could not get its own handle.
    EXPECT_EQ(platform.openFile(name) != nullptr, c.opens);
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  }

  // While the tool has the file open, no one can open it for writing.
  std::unique_ptr<InputFile> file = platform.openFile(name);
  ASSERT_NE(file, nullptr);
  // This open shares both reading and writing, so only the share mode of the file held by the tool
  // can refuse it.
  const HANDLE writer = holdOpen(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

TEST(Win32Platform, OpensWhatItCanReadAndNothingElse) {
  TempDir dir;
  dir.write("INDEX.CSV", "IDX,1,19970101\n");
  std::filesystem::create_directory(dir.path() / "1997.PRN");
  // A name of characters outside every ANSI code page, given as its UTF-8 bytes.
  const std::string unicode = wideToBytes(u"\u65e5\u672c\U0001F600.csv");
  // Joining an empty name to the path leaves a trailing separator, so the file name can be
  // appended as plain bytes. The last character lies above U+FFFF and takes two UTF-16 units,
  // which checks surrogate pairs as well.
  const HANDLE made = ::CreateFileW(wide((dir.path() / "").string() + unicode).c_str(),
                                    GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);

  struct Case {
    std::string name;
    bool opens;
  };
  const std::string base = (dir.path() / "").string();
  const Case cases[] = {
      {base + "INDEX.CSV", true},
      {base + unicode, true},
      {"", false},
      {base + "MISSING.CSV", false},
      {base + "1997.PRN", false},             // a directory
      {base + "\xff.csv", false},             // bytes no name gives
      {base + std::string(300, 'n'), false},  // one name longer than a volume allows
  };
  Win32Platform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform.openFile(c.name) != nullptr, c.opens);
  }
}

// A path of more than 260 characters, absolute and relative to the working
// directory: both take the long-path form.
TEST(Win32Platform, OpensPathsBeyond260Characters) {
  TempDir dir;
  std::wstring folder = L"\\\\?\\" + wide(std::filesystem::absolute(dir.path()).string());
  std::vector<std::wstring> folders;  // to remove, deepest first: remove_all stops at 260
  std::string relative;
  for (int level = 0; level < 4; ++level) {
    const std::string part(70, static_cast<char>('a' + level));
    folder += L"\\" + wide(part);
    // Each level adds 71 characters, so four levels and the 9 of INDEX.CSV make 293, beyond 260
    // even without the temporary directory in front.
    relative += part + "\\";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    folders.insert(folders.begin(), folder);
  }
  const std::wstring made_name = folder + L"\\INDEX.CSV";
  // A destructor does the removal so that it also runs when an ASSERT returns early. It is
  // declared after dir and before file, so the file is released first, then the deep tree goes,
  // then the temporary directory. RemoveDirectoryW takes only empty directories, hence the file
  // first and the deepest folder next.
  struct Cleanup {
    const std::wstring& file;
    const std::vector<std::wstring>& folders;
    ~Cleanup() {
      ::DeleteFileW(file.c_str());
      for (const std::wstring& f : folders) ::RemoveDirectoryW(f.c_str());
    }
  } cleanup{made_name, folders};
  const HANDLE made =
      ::CreateFileW(made_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ::WriteFile(made, "IDX", 3, &put, nullptr);
  ::CloseHandle(made);
  relative += "INDEX.CSV";
  ASSERT_GT(relative.size(), 260u);

  Win32Platform platform;
  const std::string absolute = std::filesystem::absolute(dir.path()).string() + "\\" + relative;
  std::unique_ptr<InputFile> file = platform.openFile(absolute);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), 3u);

  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  file = platform.openFile(relative);
  // The working directory belongs to the whole process, so it is put back before the ASSERT can
  // return; otherwise later tests would run inside the temporary directory.
  std::filesystem::current_path(saved);
  ASSERT_NE(file, nullptr);
  char bytes[8];
  EXPECT_EQ(file->read(bytes, sizeof bytes), 3);
  file.reset();
}

// A named pipe and the NUL device are no disk files: no size, read in turn.
TEST(Win32Platform, PipesAndDevicesAreReadInTurn) {
  // The process id keeps test programs that run at the same time from sharing a pipe name.
  const std::string name = "\\\\.\\pipe\\kestrum-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  Win32Platform platform;
  std::unique_ptr<InputFile> pipe = platform.openFile(name);
  ASSERT_NE(pipe, nullptr);
  EXPECT_FALSE(pipe->isDiskFile());
  EXPECT_FALSE(pipe->size().has_value());
  DWORD put = 0;
  // The four bytes fit in the 4096-byte pipe buffer, so the write needs no reader waiting. The
  // literal is split because "\x1ac" would be taken as one hexadecimal escape.
  ASSERT_TRUE(::WriteFile(server,
                          "ab\x1a"
                          "c",
                          4, &put, nullptr));
  ::CloseHandle(server);
  std::string got;
  char bytes[16];
  // With the server's end closed, the buffered bytes still arrive and then the pipe ends. The loop
  // stops on 0 and on an error alike, so the read after it tells the two apart.
  for (std::ptrdiff_t n; (n = pipe->read(bytes, sizeof bytes)) > 0;) got.append(bytes, n);
  EXPECT_EQ(got,
            "ab\x1a"
            "c")
      << "the Ctrl-Z rule is the reader's, not the platform's";
  EXPECT_EQ(pipe->read(bytes, sizeof bytes), 0) << "a closed pipe has ended, not failed";

  std::unique_ptr<InputFile> device = platform.openFile("NUL");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->isDiskFile());
  EXPECT_EQ(device->read(bytes, sizeof bytes), 0);
}

TEST(Win32Platform, StandardOutputTakesBytesAsTheyAre) {
  TempDir dir;
  const std::wstring name = wide((dir.path() / "out").string());
  const HANDLE file =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StdoutAs redirected(file);
    Win32Platform platform;
    EXPECT_FALSE(platform.stdoutIsConsole());
    // The text mixes CR LF with a lone LF, Ctrl-Z and a byte above 127. A text-mode stream would
    // put a CR before each of the three LFs and turn these 9 bytes into 12.
    const std::string text = "a\r\nb\n\x1a\xff\r\n";
    EXPECT_EQ(platform.writeStdout(text.data(), text.size()), WriteStatus::kOk);
  }
  ::CloseHandle(file);
  std::string written;
  const HANDLE back = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  // The buffer is larger than the 9 bytes written, so added bytes would show in the comparison.
  char bytes[64];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(back, bytes, sizeof bytes, &got, nullptr));
  ::CloseHandle(back);
  EXPECT_EQ(std::string(bytes, got), "a\r\nb\n\x1a\xff\r\n") << "no text-mode translation";
}

TEST(Win32Platform, WriteFailuresTellAGoneReaderFromOthers) {
  HANDLE reader;
  HANDLE writer;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);
  {
    StdoutAs redirected(writer);
    Win32Platform platform;
    EXPECT_FALSE(platform.stdoutIsConsole());
    // The read end was closed before the write, so no reader can ever take the bytes; this must
    // come back as kClosed, distinct from the kFailed below.
    EXPECT_EQ(platform.writeStdout("x\r\n", 3), WriteStatus::kClosed);
  }
  ::CloseHandle(writer);

  // A handle opened for reading only cannot be written.
  TempDir dir;
  dir.write("in", "");
  const HANDLE readOnly = holdOpen((dir.path() / "in").string(), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  {
    StdoutAs redirected(readOnly);
    Win32Platform platform;
    EXPECT_EQ(platform.writeStdout("x\r\n", 3), WriteStatus::kFailed);
    const std::string message = platform.lastWriteError();
    EXPECT_FALSE(message.empty());
    // Windows system messages commonly end in a line break, which must not reach a one-line error
    // message.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  ::CloseHandle(readOnly);
}

// A run started with start /affinity 1 reads on one processor's worth of threads.
TEST(Win32Platform, CountsTheProcessorsOfTheAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  Win32Platform platform;
  EXPECT_EQ(platform.processorCount(), std::popcount(static_cast<std::uint64_t>(process)));
  // A number and its two's complement negation share only the lowest set bit: for 1100 in binary
  // the result is 0100. The new mask therefore names a processor that the process may already use.
  const DWORD_PTR lowest = process & (~process + 1);
  if (!::SetProcessAffinityMask(::GetCurrentProcess(), lowest)) {
    GTEST_SKIP() << "the affinity mask cannot be set here";
  }
  // The same platform object is asked again, so the count must follow the mask as it now stands.
  // The mask is restored before the check, since it applies to the whole process.
  const unsigned pinned = platform.processorCount();
  ::SetProcessAffinityMask(::GetCurrentProcess(), process);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace kestrum
