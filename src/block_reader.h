// One year file into the chunks of a ring, cut at line ends in file order, so
// that within each chunk the lines and pieces are those that the line reader
// would deliver. A chunk begins at a line start or at a piece boundary and ends
// after an LF, at a piece boundary, or at the end of the file. A disk file's final
// Ctrl-Z is dropped, and on a pipe or device the first Ctrl-Z ends the input
// (line_rules.h). A disk file is read up to the size it had when it was opened,
// and a file that turns out shorter ends where its reading ends.
#ifndef KESTRUM_BLOCK_READER_H_
#define KESTRUM_BLOCK_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chunk_ring.h"
#include "platform.h"

namespace kestrum {

class BlockReader {
 public:
  explicit BlockReader(ChunkRing& ring);

  // Reads file from offset `from` to its end into chunks that it hands on to the
  // ring, the last one after the file's last byte. `from` is 0, or the start of a
  // chunk that an earlier reading of the same file made. Each chunk tells the file's
  // number (one more for every call) and its offset in the file. Returns false when
  // a read of the file failed. When it returns, or throws, no block of the file is
  // still being read.
  bool read(InputFile& file, std::uint64_t from = 0);

 private:
  // Block after block on this thread; a disk file up to `left` bytes, when it
  // tells its size.
  bool readInTurn(InputFile& file, bool disk, std::optional<std::uint64_t> left,
                  std::uint64_t from);
  // Blocks at their offsets, several at a time on the ring's threads, cut in
  // order on this thread.
  bool readAtOffsets(InputFile& file, std::uint64_t size, std::uint64_t from);
  // Cuts the chunk short of the start of its last line, keeping the whole pieces
  // of that line; what is cut off goes to carry_.
  std::size_t cut(Chunk& chunk);
  // Puts the carried bytes before the chunk's block.
  void takeCarry(Chunk& chunk, std::size_t carried);

  // Marks the chunk as the file's bytes from offset start.
  Chunk& stamp(Chunk& chunk, std::uint64_t start) const;

  ChunkRing& ring_;
  std::unique_ptr<char[]> carry_;  // less than a piece
  std::size_t files_ = 0;          // files read before the one at hand
};

}  // namespace kestrum

#endif  // KESTRUM_BLOCK_READER_H_
