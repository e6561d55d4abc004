#include "platform_posix.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "arena_limit.h"
#include "native_platform.h"

namespace kestrum {
namespace {

class PosixFile : public InputFile {
 public:
  PosixFile(int fd, bool disk, std::optional<std::uint64_t> size, const FileIdentity& identity)
      : fd_(fd), disk_(disk), size_(size), identity_(identity) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::ptrdiff_t read(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_, data, size);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }
  bool isDiskFile() const override { return disk_; }
  std::optional<std::uint64_t> size() const override { return size_; }
  std::optional<FileIdentity> identity() const override { return identity_; }
  std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, data, size, static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

  // Linux reads without waiting for storage under RWF_NOWAIT: EAGAIN where the
  // first byte is not in memory, a short count where a later one is not. A file
  // system that cannot (EOPNOTSUPP) is read as readAt does from then on.
  std::ptrdiff_t readCachedAt(char* data, std::size_t size, std::uint64_t offset) override {
#if defined(RWF_NOWAIT)
    if (!noWaitRefused_.load(std::memory_order_relaxed)) {
      iovec part{data, size};
      for (;;) {
        const ssize_t got = ::preadv2(fd_, &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return -1;
        noWaitRefused_.store(true, std::memory_order_relaxed);
        break;
      }
    }
#endif
    return readAt(data, size, offset);
  }

 private:
  int fd_;
  bool disk_;
  std::optional<std::uint64_t> size_;
  FileIdentity identity_;
  std::atomic<bool> noWaitRefused_{false};
};

}  // namespace

PosixPlatform::PosixPlatform() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<std::uint16_t> PosixPlatform::localYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || !::localtime_r(&now, &local)) return std::nullopt;
  const long year = local.tm_year + 1900L;
  if (year < 0 || year > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(year);
}

std::unique_ptr<InputFile> PosixPlatform::openFile(const std::string& name) {
  if (name.empty()) return nullptr;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one; it is
  // cleared again before the first read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return nullptr;
  }
  const bool disk = !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
#if defined(POSIX_FADV_SEQUENTIAL)  // not on macOS
  if (disk) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // Only a regular file's size tells where it ends: /proc gives 0 for files that
  // have content, so those are read in turn.
  std::optional<std::uint64_t> size;
  if (S_ISREG(st.st_mode) && st.st_size > 0) size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
  const timespec written = st.st_mtimespec;
#else
  const timespec written = st.st_mtim;
#endif
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino),
                              static_cast<std::uint64_t>(st.st_size),
                              static_cast<std::int64_t>(written.tv_sec) * 1000000000 +
                                  static_cast<std::int64_t>(written.tv_nsec)};
  return std::make_unique<PosixFile>(fd, disk, size, identity);
}

bool PosixPlatform::stdoutIsConsole() { return ::isatty(STDOUT_FILENO) == 1; }

WriteStatus PosixPlatform::writeStdout(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      lastWriteErrno_ = errno;
      return errno == EPIPE ? WriteStatus::kClosed : WriteStatus::kFailed;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return WriteStatus::kOk;
}

void PosixPlatform::writeStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(STDERR_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Counts the processors of the affinity mask where the system has one (Linux), so
// that a run pinned with taskset uses only those; else, or when it cannot be read,
// the processors online.
unsigned PosixPlatform::processorCount() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::string PosixPlatform::lastWriteError() { return std::strerror(lastWriteErrno_); }

namespace {

// The stacks of the threads that a reading starts, where the C library lets the
// default be set (glibc). Its own default, the stack limit (8 MiB, mostly), is
// more than its cache of stacks keeps for the threads of a reading on many
// processors: so the stacks of most went back to the system as they ended, at a
// cost that a run on all processors felt (docs/performance.md, The ring's
// threads). A thread's frames take a few kilobytes; 1 MiB is also the default on
// Windows, and more than macOS gives its threads.
constexpr std::size_t THREAD_STACK_SIZE = std::size_t{1} << 20;

void setThreadStackSize() {
#if defined(__GLIBC__)
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
#endif
}

// Under an address-space limit, fewer arenas for the threads' allocations
// (arena_limit.h), so that they leave the reading at least half of the limit;
// without a limit the C library's own number stands.
void limitArenas() {
#if defined(__GLIBC__)
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // Never more than the library's own number: eight for each processor.
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::uint64_t arenas = arenasWithin(limit.rlim_cur);
  if (processors > 0 && arenas < 8 * static_cast<std::uint64_t>(processors)) {
    ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  }
#endif
}

}  // namespace

std::unique_ptr<Platform> makeNativePlatform() {
  setThreadStackSize();
  limitArenas();
  return std::make_unique<PosixPlatform>();
}

std::vector<std::string> nativeArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace kestrum
