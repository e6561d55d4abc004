/*
 * Plays out stored files as their settings tell: short reads, failures, truncation, replacement.
 * An open first decides whether the file is there and which bytes it now holds, then hands out a
 * reader that refers to the stored file and the log. Sequential reads move a position and note
 * misuse in the log; positional reads take their offset from the caller and share only atomic
 * counts. Standard output gathers in a string, up to a limit if one is set.
 */
#include "memory_platform.h"

#include <algorithm>
#include <cstring>

#include "day_table.h"
#include "line_rules.h"

namespace kestrum::testing {
namespace {

class StoredInputFile : public InputFile {
 public:
  StoredInputFile(const StoredFile& stored, ReadLog& log) : stored_(stored), log_(log) {
    log_.mostOpen = std::max(log_.mostOpen, ++log_.open);
    seed_ = static_cast<std::uint32_t>(stored.bytes.size() * 2654435761u + stored.chunk);
  }
  ~StoredInputFile() override { --log_.open; }
  StoredInputFile(const StoredInputFile&) = delete;
  StoredInputFile& operator=(const StoredInputFile&) = delete;

  std::ptrdiff_t read(char* data, std::size_t size) override {
    if (ended_) log_.readAfterEnd = true;
    if (deliveredCtrlZ_) log_.readAfterCtrlZ = true;
    std::size_t n = std::min(size, stored_.bytes.size() - std::min(pos_, stored_.bytes.size()));
    if (stored_.chunk != 0) {
      std::size_t most = stored_.chunk;
      if (stored_.wander) {  // so that the reader meets every cut
        seed_ = seed_ * 1103515245u + 12345u;
        // Between 1 and chunk, never 0, which would read as the end: with chunk 4 and high bits of
        // 10, 1 + 10 % 4 gives 3.
        most = 1 + (seed_ >> 16) % stored_.chunk;
      }
      n = std::min(n, most);
    }
    const std::ptrdiff_t got = deliver(data, n, pos_);
    if (got <= 0) ended_ = true;
    if (got > 0) {
      if (!stored_.disk && std::memchr(data, CTRL_Z, static_cast<std::size_t>(got))) {
        deliveredCtrlZ_ = true;
      }
      pos_ += static_cast<std::size_t>(got);
    }
    return got;
  }

  bool isDiskFile() const override { return stored_.disk; }

  std::optional<FileIdentity> identity() const override {
    if (!stored_.disk) return std::nullopt;
    return FileIdentity{0, reinterpret_cast<std::uintptr_t>(&stored_), stored_.bytes.size(),
                        static_cast<std::int64_t>(stored_.version)};
  }

  std::optional<std::uint64_t> size() const override {
    if (!stored_.disk) return std::nullopt;
    const std::uint64_t size = stored_.sizeAtOpen.value_or(stored_.bytes.size());
    if (size == 0) return std::nullopt;
    return size;
  }

  // Nothing here changes the file's state, so several threads may read at once.
  std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) override {
    log_.readsAt.add(1);
    const std::size_t bytes = bytesNow();
    // Goes through deliver even with nothing to give, so that a failure point at the very end
    // still shows: 10 bytes with failAfter 10 give -1 at offset 10, not 0.
    if (offset >= bytes) return deliver(data, 0, offset);
    std::size_t n = std::min<std::size_t>(size, bytes - offset);
    if (stored_.chunk != 0) n = std::min(n, stored_.chunk);
    return deliver(data, n, offset);
  }

  std::ptrdiff_t readCachedAt(char* data, std::size_t size, std::uint64_t offset) override {
    // Called even when nothing is in memory, because the call itself counts towards cutAfterReads.
    std::uint64_t inMemory = bytesNow();
    if (stored_.inMemory == InMemory::kNone) inMemory = 0;
    if (stored_.inMemory == InMemory::kFirstHalf) inMemory /= 2;
    if (offset >= inMemory) return 0;
    return deliver(data, static_cast<std::size_t>(std::min<std::uint64_t>(size, inMemory - offset)),
                   offset);
  }

 private:
  // The bytes the file holds at this positional read.
  std::size_t bytesNow() {
    // fetch_add gives the count before this read: with cutAfterReads 2, the first two reads see
    // the whole file and the third sees it cut.
    const std::size_t read = positionalReads_.fetch_add(1, std::memory_order_relaxed);
    if (stored_.cutAfterReads && read >= *stored_.cutAfterReads) {
      return std::min(stored_.cutTo, stored_.bytes.size());
    }
    return stored_.bytes.size();
  }

  // Up to n bytes at offset, cut at failAfter; -1 for a read that starts there.
  std::ptrdiff_t deliver(char* data, std::size_t n, std::uint64_t offset) const {
    // With failAfter 10, a read of 8 at offset 6 gives 4 bytes and the next, at 10, gives -1.
    if (stored_.failAfter) {
      if (offset >= *stored_.failAfter) return -1;
      n = std::min<std::size_t>(n, *stored_.failAfter - offset);
    }
    if (n == 0) return 0;
    std::memcpy(data, stored_.bytes.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

  const StoredFile& stored_;
  ReadLog& log_;
  std::size_t pos_ = 0;
  std::uint32_t seed_;
  bool ended_ = false;
  bool deliveredCtrlZ_ = false;
  std::atomic<std::size_t> positionalReads_{0};
};

}  // namespace

std::unique_ptr<InputFile> openStoredFile(const StoredFile& stored, ReadLog& log) {
  return std::make_unique<StoredInputFile>(stored, log);
}

void MemoryPlatform::addEmptyYears(std::uint16_t from, std::uint16_t to) {
  // Counted in 32 bits, so that a range up to 65535 ends instead of wrapping to 0.
  for (std::uint32_t y = from; y <= to; ++y)
    files.try_emplace(yearFileName(static_cast<std::uint16_t>(y)));
}

std::optional<std::uint16_t> MemoryPlatform::localYear() {
  ++yearReads;
  return year;
}

std::unique_ptr<InputFile> MemoryPlatform::openFile(const std::string& name) {
  opened.push_back(name);
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  if (it->second.opensLeft && (*it->second.opensLeft)-- <= 0) return nullptr;
  StoredFile& stored = it->second;
  // With a count of 1, the first open finds the old bytes and the second the new. The reset makes
  // this happen once: a later open would otherwise move from the replacement again.
  if (stored.opensBeforeReplacement && (*stored.opensBeforeReplacement)-- <= 0) {
    stored.opensBeforeReplacement.reset();
    stored.bytes = std::move(stored.replacement);
    ++stored.version;
  }
  return openStoredFile(it->second, log);
}

WriteStatus MemoryPlatform::writeStdout(const char* data, std::size_t size) {
  writes.push_back(size);
  if (outputRoom) {
    // With room for 10 bytes, 8 of them out and 5 to write, 2 go out and the write fails; an exact
    // fit succeeds.
    const std::size_t room = *outputRoom > out.size() ? *outputRoom - out.size() : 0;
    if (size > room) {
      out.append(data, room);
      return failureStatus;
    }
  }
  out.append(data, size);
  return WriteStatus::kOk;
}

std::string crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace kestrum::testing
