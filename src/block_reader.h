// One year file into the chunks of a ring, cut at line ends in file order, so
// that within each chunk the lines and pieces are those that the line reader
// would deliver. A chunk begins at a line start or at a piece boundary and ends
// after an LF, at a piece boundary, or at the end of the file. A disk file's final
// Ctrl-Z is dropped, and on a pipe or device the first Ctrl-Z ends the input
// (line_rules.h). A disk file is read up to the size it had when it was opened,
// and a file that turns out shorter ends where its reading ends.
//
// On a threaded ring, a disk file that tells its size and seems to be in memory
// already (the page cache) is handed on as ranges rather than bytes, and the
// thread that scans a range reads it, part after part (RangeReading, through the
// ring's ChunkSource), so that its bytes are read and scanned on one processor
// while they are in its cache, and no thread waits for another to cut them. The
// cuts between ranges are then fixed by the file's bytes alone: range k of a
// file read from `from` stands for the offsets from + kR to from + (k + 1)R, and
// holds the lines and pieces that begin there. A line begins after an LF, and a
// piece of a long line every 127 bytes from its start (from counts as one), so
// range k runs from the first such start at or after from + kR (from itself for
// k = 0) up to the first at or after from + (k + 1)R, or to the end of the file;
// a piece boundary counts only where no LF comes before it, nor at it. It is
// empty where both are the same. Every byte lies in one range, and every range
// begins at a line start or a piece boundary: so a file of one long line, or
// with CR line ends alone, is shared among the threads as other files are. The
// start of the line that holds a range's first offset is looked for backwards,
// and told to the ranges after it (FileRanges), so that the ranges of a long
// line do not each look back to its start. A file on storage is read in turn
// instead, in one stream in file order, which storage reads ahead of the reader
// as fast as it goes, where the ranges' reads at offsets of their own would each
// be a request of its own.
#ifndef KESTRUM_BLOCK_READER_H_
#define KESTRUM_BLOCK_READER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chunk_ring.h"
#include "platform.h"
#include "thread_policy.h"

namespace kestrum {

// What the ranges of a file share, on the threads that read them: each range's
// offset, in order; once a range has found it, the start of the line that holds
// the byte before its offset; and where the file came to an end while its
// ranges were read. Kept by each range as long as its chunk may be applied.
struct FileRanges {
  explicit FileRanges(std::vector<std::uint64_t> rangeOffsets)
      : offsets(std::move(rangeOffsets)),
        lineStarts(new std::atomic<std::uint64_t>[offsets.size()]()) {}
  const std::vector<std::uint64_t> offsets;  // offsets[0] is a line start
  // One more than that line start, 0 while not known.
  const std::unique_ptr<std::atomic<std::uint64_t>[]> lineStarts;
  // Where the file ended, when it turned out shorter than the size it told at
  // its open; UINT64_MAX until then.
  std::atomic<std::uint64_t> endedAt{UINT64_MAX};
};

// A range of a disk file: the lines and pieces that begin from offset on, up to
// offset + wanted, the first of them at offset itself when startsAtLine; the
// file is read up to fileSize.
struct FileRange {
  InputFile* file = nullptr;
  std::uint64_t offset = 0;
  std::size_t wanted = 0;
  bool startsAtLine = false;
  std::uint64_t fileSize = 0;
  // The ranges of the file, and this one's place among them.
  std::shared_ptr<FileRanges> ranges;
  std::size_t number = 0;
};

// The parts of a range, read one after the other at their offsets into a chunk's
// buffer: each part begins at a line start or a piece boundary and ends after an
// LF, at a piece boundary, or at the end of the file, as a chunk does. Sets the
// chunk's start to where the range's first line begins, when it has one. On the
// thread that scans the chunk. On cache lines of its own: the readings of
// neighbouring ranges go on at once on other threads.
class alignas(64) RangeReading {
 public:
  RangeReading(const FileRange& range, Chunk& chunk, std::size_t partSize);

  // The next part: its bytes at begin, which the scanner may write, with the
  // padding after them. False once the range has no more, or its reading failed.
  bool next(char*& begin, std::size_t& size);
  bool failed() const { return failed_; }
  // True once the file is read no more for the range: the part that next gave
  // last, if any, is its last.
  bool finished() const { return done_; }
  // False where the file came to an end, while its ranges were read, at or
  // before where this range's lines begin: a later range than the one that met
  // the end, read before the file was cut.
  bool beforeTheEnd() const;

 private:
  // Reads from pos_ into the chunk's block; false on a read error.
  bool readPart(std::size_t& got, bool& end);
  // Reads size bytes at offset into the chunk's block, fewer where the file
  // ends; false on a read error.
  bool readAt(std::uint64_t offset, std::size_t size, std::size_t& got);
  // For a range after the first, once its first part is read with the near
  // bytes before its offset: whether its offset begins a line (atLineStart_), and
  // else the start of the line that holds the byte before it (lineStart_),
  // looked for in those bytes, then back from there, window by window, until an
  // LF or a range before it that has told its own (published for those after
  // it). got is the bytes the block holds. readAgain when the look went further
  // back than the part, into the block: the part is then read again. False on a
  // read error.
  bool findLineStart(std::size_t near, std::size_t got, bool& readAgain);
  // The first line or piece start at or after the offset of index x in the
  // size bytes at text, whose byte 0 is a line start or a piece boundary and
  // whose line holding byte x - 1 starts at lineStart (an index): size where the
  // bytes do not tell it.
  static std::size_t firstStartFrom(const char* text, std::size_t size, std::size_t x,
                                    std::size_t lineStart);

  const FileRange range_;
  Chunk& chunk_;
  const std::size_t partSize_;
  const std::uint64_t rangeEnd_;  // the first offset of the next range's lines
  std::uint64_t pos_;             // the next byte to read
  bool started_;                  // the range's first line start is known
  // Bytes before the offset of a range after the first that its first part
  // reads too, where a year file's line begins: so that the start of the line
  // before it costs no read of its own. 0 once that part is read.
  std::size_t near_;
  bool atLineStart_ = false;  // what findLineStart found
  std::uint64_t lineStart_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::size_t carried_ = 0;
  char carry_[CHUNK_PREFIX];
};

class BlockReader : private ChunkSource {
 public:
  // A ring whose threads start when asked is asked by the plan (threadStartAt),
  // before each year file.
  explicit BlockReader(ChunkRing& ring, const ThreadPlan& plan = {});
  ~BlockReader() override = default;

  // Reads file from offset `from` to its end into chunks that it hands on to the
  // ring, the last one after the file's last byte. `from` is 0, or the start of a
  // chunk that an earlier reading of the same file made. Each chunk tells the file's
  // number (one more for every call) and its offset in the file. Returns false when
  // a read of the file in turn failed; a range tells its own (Chunk::readFailed).
  // When it returns, or throws, the file is read no more.
  bool read(InputFile& file, std::uint64_t from = 0);

 private:
  // Block after block on this thread; a disk file up to `left` bytes, when it
  // tells its size.
  bool readInTurn(InputFile& file, bool disk, std::optional<std::uint64_t> left,
                  std::uint64_t from);
  // Hands the file on as ranges from `from` on, and waits until they read it no
  // more.
  void readInRanges(InputFile& file, std::uint64_t size, std::uint64_t from);
  // The next part of a range's chunk, on the thread that scans it.
  bool fill(Chunk& chunk) override;
  bool heldAtTurn(const Chunk& chunk) override;
  // Cuts the chunk short of the start of its last line, keeping the whole pieces
  // of that line; what is cut off goes to carry_.
  std::size_t cut(Chunk& chunk);
  // Puts the carried bytes before the chunk's block.
  void takeCarry(Chunk& chunk, std::size_t carried);

  // Marks the chunk as the file's bytes from offset start.
  Chunk& stamp(Chunk& chunk, std::uint64_t start) const;

  ChunkRing& ring_;
  const ThreadPlan plan_;
  std::uint64_t readAlone_ = 0;    // bytes of disk files read before the ring's threads start
  std::unique_ptr<char[]> carry_;  // less than a piece
  std::size_t files_ = 0;          // files read before the one at hand
  // The reading of each range, by its chunk's place in the ring: set by the
  // reader before it hands the chunk on, then the scanning thread's.
  std::vector<std::optional<RangeReading>> ranges_;
};

}  // namespace kestrum

#endif  // KESTRUM_BLOCK_READER_H_
