#include "block_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "line_rules.h"

namespace kestrum {

BlockReader::BlockReader(ChunkRing& ring) : ring_(ring), carry_(new char[CHUNK_PREFIX]) {}

bool BlockReader::read(InputFile& file, std::uint64_t from) {
  struct Next {
    std::size_t& files;
    ~Next() { ++files; }
  } next{files_};
  if (!file.isDiskFile()) return readInTurn(file, false, std::nullopt, from);
  const std::optional<std::uint64_t> size = file.size();
  if (ring_.threaded() && size) return readAtOffsets(file, *size, from);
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
  const char* base = chunk.begin;
  std::size_t lineStart = chunk.size;
  while (lineStart > 0 && base[lineStart - 1] != '\n') --lineStart;
  const std::size_t cutAt = lineStart + settledPieces(chunk.size - lineStart);
  const std::size_t carried = chunk.size - cutAt;
  std::memcpy(carry_.get(), base + cutAt, carried);
  chunk.size = cutAt;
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

bool BlockReader::readAtOffsets(InputFile& file, std::uint64_t size, std::uint64_t from) {
  std::deque<Chunk*> reading;  // taken and given out to be read, in order
  // However this ends, no block of the file is still being read when it is
  // closed: a failure waits for the blocks given out.
  struct Drain {
    ChunkRing& ring;
    std::deque<Chunk*>& reading;
    ~Drain() {
      for (Chunk* chunk : reading) ring.waitRead(*chunk);
    }
  } drain{ring_, reading};
  std::uint64_t next = from;  // offset of the next block to give out
  std::size_t carried = 0;
  bool ok = true, end = false;
  while (!end || !reading.empty()) {
    while (!end && next < size) {
      Chunk* chunk = reading.empty() ? &ring_.acquire() : ring_.tryAcquire();
      if (!chunk) break;
      chunk->file = &file;
      chunk->offset = next;
      chunk->wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(ring_.blockSize(), size - next));
      next += chunk->wanted;
      reading.push_back(chunk);
      ring_.giveOutRead(*chunk);
    }
    if (reading.empty()) break;
    Chunk& chunk = *reading.front();
    ring_.waitRead(chunk);
    reading.pop_front();
    if (end || chunk.readFailed) {  // not needed, or the reading has failed
      ok = ok && !chunk.readFailed;
      end = true;
      chunk.size = 0;
      ring_.submit(stamp(chunk, chunk.offset));
      continue;
    }
    stamp(chunk, chunk.offset - carried);
    takeCarry(chunk, carried);
    chunk.size = carried + chunk.got;
    end = chunk.got < chunk.wanted || chunk.offset + chunk.got == size;
    if (end) {
      // The file's real last byte is here, whether the file ended at its size or
      // before: every cut keeps one back.
      chunk.size = withoutFinalCtrlZ(chunk.begin, chunk.size);
      carried = 0;
    } else {
      carried = cut(chunk);
    }
    ring_.submit(chunk);
  }
  return ok;
}

}  // namespace kestrum
