#include "block_reader.h"

#include <algorithm>
#include <cstring>

#include "line_rules.h"

namespace kestrum {

// Where the line that holds the last of the size bytes at base begins: after the
// last LF, or at base. Looked for a few bytes before the end first, where a line
// of a year file begins, then window by window towards base with a search that
// goes forward, so that a block of one long line costs a few calls, not a step a
// byte.
static std::size_t lastLineStart(const char* base, std::size_t size) {
  constexpr std::size_t kNear = 256;
  constexpr std::size_t kWindow = 4096;
  std::size_t lineStart = size;
  const std::size_t nearFrom = size > kNear ? size - kNear : 0;
  while (lineStart > nearFrom && base[lineStart - 1] != '\n') --lineStart;
  if (lineStart > nearFrom || nearFrom == 0) return lineStart;
  for (std::size_t windowEnd = nearFrom; windowEnd > 0;) {
    const std::size_t windowBegin = windowEnd > kWindow ? windowEnd - kWindow : 0;
    const char* lf = nullptr;
    for (const char* p = base + windowBegin;
         const void* found = std::memchr(p, '\n', static_cast<std::size_t>(base + windowEnd - p));
         p = lf + 1) {
      lf = static_cast<const char*>(found);
    }
    if (lf) return static_cast<std::size_t>(lf + 1 - base);
    windowEnd = windowBegin;
  }
  return 0;
}

// Cut after the last LF of the size bytes at base, or inside the last line at a
// piece boundary, always short of the last byte, which may be a CR before an LF
// still to come. Returns how many bytes are cut off.
static std::size_t cutOff(const char* base, std::size_t size) {
  const std::size_t lineStart = lastLineStart(base, size);
  return size - (lineStart + settledPieces(size - lineStart));
}

// The first piece boundary at or after x of a line that starts at lineStart.
template <typename Offset>
static Offset pieceBoundaryFrom(Offset lineStart, Offset x) {
  return lineStart +
         (x - lineStart + MAX_LINE_CHARACTERS - 1) / MAX_LINE_CHARACTERS * MAX_LINE_CHARACTERS;
}

// The bytes before a range's offset that its first part reads too; fewer in a
// part so small that it would then hold no more than a piece of the range.
constexpr std::size_t kNearBytes = 256;

RangeReading::RangeReading(const FileRange& range, Chunk& chunk, std::size_t partSize)
    : range_(range),
      chunk_(chunk),
      partSize_(partSize),
      rangeEnd_(range.offset + range.wanted),
      started_(range.startsAtLine),
      near_(range.startsAtLine
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(
                      {kNearBytes,
                       partSize > MAX_LINE_CHARACTERS + 1 ? partSize - MAX_LINE_CHARACTERS - 1 : 1,
                       range.offset - range.ranges->offsets[0]}))) {
  pos_ = range.offset - near_;
  chunk.start = range.offset;
}

bool RangeReading::readPart(std::size_t& got, bool& end) {
  // The part that holds the range's last offset reads on only a little past it,
  // to the LF or piece boundary that most likely ends its last line: the next
  // range reads on.
  constexpr std::uint64_t kPastTheEnd = 1024;
  std::uint64_t room = std::min<std::uint64_t>(partSize_, range_.fileSize - pos_);
  if (started_ && pos_ < rangeEnd_) room = std::min(room, rangeEnd_ - pos_ + kPastTheEnd);
  const auto wanted = static_cast<std::size_t>(room);
  if (!readAt(pos_, wanted, got)) return false;
  end = got < wanted || pos_ + got == range_.fileSize;
  if (got < wanted) {
    // Shorter than it was: the lines of the ranges after this end are not read.
    std::atomic<std::uint64_t>& endedAt = range_.ranges->endedAt;
    std::uint64_t ended = endedAt.load(std::memory_order_relaxed);
    const std::uint64_t here = pos_ + got;
    while (here < ended && !endedAt.compare_exchange_weak(ended, here)) {
    }
  }
  return true;
}

bool RangeReading::beforeTheEnd() const {
  return chunk_.start < range_.ranges->endedAt.load(std::memory_order_relaxed);
}

bool RangeReading::readAt(std::uint64_t offset, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const std::ptrdiff_t n = range_.file->readAt(chunk_.block() + got, size - got, offset + got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool RangeReading::findLineStart(std::size_t near, std::size_t got, bool& readAgain) {
  const FileRanges& lines = *range_.ranges;
  const std::uint64_t floor = lines.offsets[0];
  const std::uint64_t x = range_.offset;
  atLineStart_ = false;
  lineStart_ = floor;
  readAgain = false;
  // The window from begin up to end is at the block, got bytes of it. The bytes
  // from `end` up to x hold no LF. From `passed` on, the ranges before this one
  // have the byte before their offset among them: the line that holds it holds
  // the byte before x too, and a start that they told is this one's.
  std::uint64_t begin = x - near;
  std::uint64_t end = x;
  std::size_t passed = range_.number;
  for (;;) {
    if (got < end - begin) {  // the file ends before x: the range finds its end
      atLineStart_ = true;
      return true;
    }
    const char* block = chunk_.block();
    auto looked = static_cast<std::size_t>(end - begin);
    if (end == x) {
      if (block[looked - 1] == '\n') {
        atLineStart_ = true;
        return true;
      }
      --looked;  // the byte before x, no LF: the line that holds it is looked for
    }
    if (const std::size_t at = lastLineStart(block, looked); at > 0) {
      lineStart_ = begin + at;
      break;
    }
    end = begin;
    while (passed > 1 && lines.offsets[passed - 1] - 1 >= end) --passed;
    bool told = false;
    for (std::size_t j = passed; j < range_.number && !told; ++j) {
      if (const std::uint64_t start = lines.lineStarts[j].load(std::memory_order_acquire)) {
        lineStart_ = start - 1;
        told = true;
      }
    }
    if (told || end <= floor) break;
    begin = end - std::min<std::uint64_t>(partSize_, end - floor);
    readAgain = true;
    if (!readAt(begin, static_cast<std::size_t>(end - begin), got)) return false;
  }
  lines.lineStarts[range_.number].store(lineStart_ + 1, std::memory_order_release);
  return true;
}

std::size_t RangeReading::firstStartFrom(const char* text, std::size_t size, std::size_t x,
                                         std::size_t lineStart) {
  if (text[x - 1] == '\n') return x;
  // The first piece boundary at or after x, unless an LF comes first, or at it.
  const std::size_t boundary = pieceBoundaryFrom(lineStart, x);
  const std::size_t searched = std::min(boundary + 1, size) - x;
  if (const void* lf = std::memchr(text + x, '\n', searched)) {
    return static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
  }
  return boundary < size ? boundary : SIZE_MAX;
}

bool RangeReading::next(char*& begin, std::size_t& size) {
  while (!done_) {
    std::size_t got;
    bool end;
    if (!readPart(got, end)) {
      failed_ = done_ = true;
      return false;
    }
    std::uint64_t at = pos_;  // the offset of the block's first byte
    pos_ += got;
    char* text = chunk_.block();
    std::size_t count = got;
    if (near_ > 0) {
      const std::size_t near = near_;
      near_ = 0;
      bool readAgain;
      if (!findLineStart(near, got, readAgain)) {
        failed_ = done_ = true;
        return false;
      }
      if (readAgain || got < near) {  // the part from the range's offset, as it is
        pos_ = range_.offset;
        continue;
      }
      at += near;
      text += near;
      count -= near;
    }
    if (!started_) {
      // The first line or piece start at or after the range's first offset, at:
      // a part holds more than a piece, so it tells, or the file ends there.
      std::uint64_t start = at;
      if (!atLineStart_) {
        const std::uint64_t boundary = pieceBoundaryFrom(lineStart_, at);
        const auto searched =
            static_cast<std::size_t>(std::min<std::uint64_t>(boundary - at + 1, count));
        if (const void* lf = std::memchr(text, '\n', searched)) {
          start = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - text) + 1;
        } else {
          start = std::min<std::uint64_t>(boundary, at + count);
        }
      }
      if (start >= rangeEnd_) {  // the next range begins there too: empty
        done_ = true;
        return false;
      }
      started_ = true;
      chunk_.start = start;
      text += start - at;
      count -= static_cast<std::size_t>(start - at);
    }
    // The carried bytes before the block, then the first line or piece start at
    // or after the range's end, if the block tells it.
    begin = text - carried_;
    std::memcpy(begin, carry_, carried_);
    size = carried_ + count;
    const std::uint64_t textAt = pos_ - size;  // a line start or a piece boundary
    if (rangeEnd_ - 1 < pos_ && rangeEnd_ > textAt) {
      const auto x = static_cast<std::size_t>(rangeEnd_ - textAt);
      const std::size_t cut = firstStartFrom(begin, size, x, lastLineStart(begin, x - 1));
      if (cut != SIZE_MAX) {
        size = cut;
        done_ = true;
        return true;
      }
    }
    if (end) {
      // The file's real last byte is here: every cut keeps one back.
      size = withoutFinalCtrlZ(begin, size);
      done_ = true;
      return true;
    }
    carried_ = cutOff(begin, size);
    size -= carried_;
    std::memcpy(carry_, begin + size, carried_);
    return true;
  }
  return false;
}

// The bytes of the ranges that the scanning threads read at once, about: shared
// among them, and one range more; ranges of that share keep every thread busy
// while they end near together (see docs/performance.md, Knobs:
// RANGES_READ_AT_ONCE).
constexpr std::uint64_t RANGES_READ_AT_ONCE = 8 << 20;

BlockReader::BlockReader(ChunkRing& ring, const ThreadPlan& plan)
    : ring_(ring), plan_(plan), carry_(new char[CHUNK_PREFIX]), ranges_(ring.size()) {}

bool BlockReader::fill(Chunk& chunk) {
  RangeReading& reading = *ranges_[chunk.index];
  char* begin;
  std::size_t size;
  if (!reading.next(begin, size)) {
    chunk.begin = chunk.block();
    chunk.size = 0;
    chunk.readFailed = reading.failed();
    return false;
  }
  chunk.begin = begin;
  chunk.size = size;
  return !reading.finished();
}

// The chunks of a file are applied in file order, each once all before it are:
// by then every range before a chunk has met the file's end, if it met one.
bool BlockReader::heldAtTurn(const Chunk& chunk) {
  const std::optional<RangeReading>& reading = ranges_[chunk.index];
  return !reading || reading->beforeTheEnd();
}

void BlockReader::readInRanges(InputFile& file, std::uint64_t size, std::uint64_t from) {
  // Ranges of up to 16 parts, RANGES_READ_AT_ONCE shared among the scanning
  // threads (4 parts on 15 processors, 16 on 2, where fewer ranges mean fewer
  // threads woken), and fewer as the end of the file comes near, so that the
  // scanning threads finish reading the file at nearly the same time: the next
  // file is opened only once this one is read no more, while the last parts of
  // this one may still be scanned.
  struct Wait {  // however this ends, the file is then read no more
    ChunkRing& ring;
    ~Wait() { ring.waitFilled(); }
  } wait{ring_};
  const std::uint64_t part = ring_.partSize();
  const std::uint64_t share = 2 * std::max<std::uint64_t>(ring_.scanners(), 1);
  const std::uint64_t most =
      std::clamp(RANGES_READ_AT_ONCE / (ring_.scanners() + 1), part, 16 * part);
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t offset = from; offset < size; offset += sizes.back()) {
    offsets.push_back(offset);
    sizes.push_back(std::clamp((size - offset) / share, part, most));
  }
  const auto ranges = std::make_shared<FileRanges>(offsets);
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::uint64_t offset = offsets[k];
    Chunk& chunk = ring_.acquire();
    const FileRange range{&file,  offset, static_cast<std::size_t>(sizes[k]), k == 0, size,
                          ranges, k};
    ranges_[chunk.index].emplace(range, chunk, ring_.partSize());
    chunk.source = this;
    chunk.length = range.wanted;
    ring_.submit(stamp(chunk, offset));
  }
}

// True when the bytes of the file from `from` on seem to be in memory already:
// its first, middle and last byte are. Ranges are read at offsets of their own,
// in no order that storage can follow; a file on storage is read in one stream
// in file order, as fast as its storage goes (docs/performance.md, reading from
// storage). A file that cannot tell seems in memory.
static bool seemsInMemory(InputFile& file, std::uint64_t size, std::uint64_t from) {
  if (from >= size) return true;
  for (const std::uint64_t at : {from, from + (size - from) / 2, size - 1}) {
    char byte;
    if (file.readCachedAt(&byte, 1, at) != 1) return false;
  }
  return true;
}

bool BlockReader::read(InputFile& file, std::uint64_t from) {
  struct Next {
    std::size_t& files;
    ~Next() { ++files; }
  } next{files_};
  const bool disk = file.isDiskFile();
  const std::optional<std::uint64_t> size = disk ? file.size() : std::nullopt;
  if (ring_.threadsToStart()) {
    // A disk file that tells no size is empty, or one of a system's files that
    // are not read for their bytes.
    const std::uint64_t bytes = size && *size > from ? *size - from : 0;
    const ThreadStart start =
        threadStartAt(plan_, disk ? std::optional<std::uint64_t>(bytes) : std::nullopt, readAlone_);
    if (start == ThreadStart::kNotYet) {
      readAlone_ += bytes;  // stays below threadsFrom
    } else {
      ring_.startThreads(start == ThreadStart::kAllAtOnce);
    }
  }
  if (!disk) return readInTurn(file, false, std::nullopt, from);
  if (ring_.threaded() && size && seemsInMemory(file, *size, from)) {
    readInRanges(file, *size, from);
    return true;  // a failed reading of a range is the chunk's
  }
  return readInTurn(file, true, size, from);  // also a disk file that tells no size, as in /proc
}

Chunk& BlockReader::stamp(Chunk& chunk, std::uint64_t start) const {
  chunk.fileNumber = files_;
  chunk.start = start;
  return chunk;
}

void BlockReader::takeCarry(Chunk& chunk, std::size_t carried) {
  chunk.begin = chunk.block() - carried;
  std::memcpy(chunk.begin, carry_.get(), carried);
}

// Cut after the last LF, or inside the last line at a piece boundary, always short
// of the chunk's last byte, which may be a CR before an LF still to come.
std::size_t BlockReader::cut(Chunk& chunk) {
  const std::size_t carried = cutOff(chunk.begin, chunk.size);
  chunk.size -= carried;
  std::memcpy(carry_.get(), chunk.begin + chunk.size, carried);
  return carried;
}

bool BlockReader::readInTurn(InputFile& file, bool disk, std::optional<std::uint64_t> left,
                             std::uint64_t from) {
  std::size_t carried = 0;
  std::uint64_t pos = 0;  // bytes read from the file
  for (bool end = false; !end;) {
    Chunk& chunk = ring_.acquire();
    // The bytes before from are passed over, read into the block and dropped.
    while (pos < from && !end) {
      const std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>({ring_.blockSize(), from - pos, left.value_or(-1)}));
      const std::ptrdiff_t got = room > 0 ? file.read(chunk.block(), room) : 0;
      if (got < 0) {
        ring_.submit(stamp(chunk, pos));
        return false;
      }
      end = got == 0;
      pos += static_cast<std::size_t>(got);
      if (left) *left -= static_cast<std::size_t>(got);
    }
    stamp(chunk, pos - carried);
    takeCarry(chunk, carried);
    chunk.size = carried;
    const std::size_t full = carried + ring_.blockSize();
    while (!end && chunk.size < full) {
      char* fresh = chunk.begin + chunk.size;
      const std::size_t room =
          static_cast<std::size_t>(std::min<std::uint64_t>(full - chunk.size, left.value_or(-1)));
      const std::ptrdiff_t got = room > 0 ? file.read(fresh, room) : 0;
      if (got < 0) {
        chunk.size = 0;
        ring_.submit(chunk);
        return false;
      }
      if (got == 0) {
        end = true;
        break;
      }
      pos += static_cast<std::size_t>(got);
      if (left) *left -= static_cast<std::size_t>(got);
      const std::size_t kept =
          disk ? static_cast<std::size_t>(got) : untilCtrlZ(fresh, static_cast<std::size_t>(got));
      chunk.size += kept;
      if (kept < static_cast<std::size_t>(got)) {
        end = true;
        break;
      }
    }
    if (end) {
      // The file's last byte is still here: every cut keeps one back.
      if (disk) chunk.size = withoutFinalCtrlZ(chunk.begin, chunk.size);
      carried = 0;
    } else {
      carried = cut(chunk);
    }
    ring_.submit(chunk);
  }
  return true;
}

}  // namespace kestrum
