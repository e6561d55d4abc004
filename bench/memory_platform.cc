/*
 * Serves reads from strings in memory, onward from a kept position or at an offset.
 */
#include "memory_platform.h"

#include <algorithm>
#include <cstring>

namespace kestrum::bench {

std::ptrdiff_t MemoryInputFile::read(char* data, std::size_t size) {
  // pos_ never passes the end, so at the end n is 0.
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  std::memcpy(data, bytes_.data() + pos_, n);
  pos_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t MemoryInputFile::readAt(char* data, std::size_t size, std::uint64_t offset) {
  // Keeps the unsigned subtraction below from wrapping; of 10 bytes, offset 8 and size 4 give 2.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
  std::memcpy(data, bytes_.data() + offset, n);
  return static_cast<std::ptrdiff_t>(n);
}

std::unique_ptr<InputFile> MemoryPlatform::openFile(const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  // The reader only views the map's string, which must stay unchanged meanwhile.
  return std::make_unique<MemoryInputFile>(it->second);
}

}  // namespace kestrum::bench
