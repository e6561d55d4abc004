// A test tool, not part of kestrum: preloaded into the tool by a fault case, it
// refuses the Nth allocation of at least 128 KiB, N taken from the environment
// variable KESTRUM_REFUSE_NTH, and creates the file that KESTRUM_REFUSED_MARK
// names when it has refused one; aligned allocations (the ring's buffers) count
// as the others do. Every other allocation goes to the C library.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {

constexpr std::size_t kLarge = 128 * 1024;
std::atomic<long> largeSeen{0};

// getenv and open allocate nothing, so they may run inside malloc.
long refusedOne() {
  const char* n = std::getenv("KESTRUM_REFUSE_NTH");
  long value = 0;
  for (; n && *n >= '0' && *n <= '9'; ++n) value = value * 10 + (*n - '0');
  return value;
}

void markRefusal() {
  if (const char* mark = std::getenv("KESTRUM_REFUSED_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// Whether to refuse this allocation of size bytes.
bool refuse(std::size_t size) {
  if (size >= kLarge && ++largeSeen == refusedOne()) {
    markRefusal();
    return true;
  }
  return false;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return refuse(size) ? nullptr : __libc_malloc(size); }

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return refuse(size) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  return refuse(size) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* const p = refuse(size) ? nullptr : __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
