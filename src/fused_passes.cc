#include "fused_passes.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "constituent_pass.h"
#include "input.h"

namespace kestrum {
namespace {

// Room before a block for the start of a line carried over from the block before:
// at most 127 bytes, since every cut leaves less than a piece behind.
constexpr std::size_t kPrefix = 128;

// Room after a chunk's bytes: the LF sentinel, and the 128 bytes that the comma
// search of the chunk's last line may read.
constexpr std::size_t kPadding = 160;

// A block of a year file that begins at a line start or at a piece boundary, and
// ends after an LF, at a piece boundary, or at the end of the file. Within it the
// lines and pieces are those that readLine would deliver.
struct Chunk {
  std::unique_ptr<char[]> buffer;  // kPrefix bytes, the block, kPadding bytes
  char* begin = nullptr;           // the chunk's bytes: a carried line start, then the block
  std::size_t size = 0;
  std::vector<DaySlot> days;         // index rows, in order
  std::vector<ConstituentRow> rows;  // constituent rows, in order
  enum State { kFree, kReading, kRead, kQueued, kDone } state = kFree;
  bool outOfMemory = false;

  // A block read at an offset by a scanning thread: where, how much, and how it went.
  InputFile* file = nullptr;
  std::uint64_t offset = 0;
  std::size_t wanted = 0;
  std::size_t got = 0;
  bool readFailed = false;

  char* block() const { return buffer.get() + kPrefix; }
};

// The commas of a text of at most 127 characters: bit i % 64 of word i / 64 is
// set when p[i] is a comma.
struct CommaWords {
  std::uint64_t word[2];

  // True when two commas stand side by side: an empty field.
  bool adjacent() const {
    return ((word[0] & (word[0] >> 1)) | (word[1] & (word[1] >> 1)) |
            ((word[0] >> 63) & word[1])) != 0;
  }
};

inline CommaWords commaWords(const char* p, std::size_t size) {
  const __m128i comma = _mm_set1_epi8(',');
  CommaWords c{{0, 0}};
  for (std::size_t i = 0; i < size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    c.word[i / 64] |= std::uint64_t{bits} << (i % 64);
  }
  // Only the text's own bytes count.
  if (size < 64) {
    c.word[0] &= (std::uint64_t{1} << size) - 1;
    c.word[1] = 0;
  } else {
    c.word[1] &= (std::uint64_t{1} << (size - 64)) - 1;  // size is at most 127
  }
  return c;
}

// The first LF or zero byte at or after p. Reads 16 bytes at a time, so the
// buffer must hold an LF at or before its end and 16 bytes of room after that.
inline const char* findLineEndOrZero(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)));
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
}

// Line ends (LF or a zero byte) among 64 bytes, and commas among the first 16,
// bit i for p[i].
struct Masks64 {
  std::uint64_t stops;
  std::uint32_t commas;
};

inline Masks64 masks64(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  Masks64 m{0, 0};
  for (int i = 0; i < 64; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (i == 0) {
      m.commas =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
    }
    const auto stops = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero))));
    m.stops |= std::uint64_t{stops} << i;
  }
  return m;
}

// Picks the index rows and constituent rows out of a chunk.
class ChunkScanner {
 public:
  ChunkScanner(const IndexDefinition& definition, const NameTable& names)
      : definition_(definition), names_(names) {}

  void scan(Chunk& chunk) {
    char* p = chunk.begin;
    char* const end = p + chunk.size;
    *end = '\n';  // the sentinel that stops every search below
    std::memset(end + 1, 0, kPadding - 1);
    while (p < end) {
      // One look at 64 bytes finds the end of most lines and where column 1 ends.
      const Masks64 m = masks64(p);
      char* stop = m.stops != 0 ? p + std::countr_zero(m.stops)
                                : const_cast<char*>(findLineEndOrZero(p + 64));
      const bool hasZero = *stop == '\0';
      if (hasZero) {  // rare: the line's text ends early; find where the line ends
        stop =
            static_cast<char*>(std::memchr(stop, '\n', static_cast<std::size_t>(end - stop) + 1));
      }
      if (stop == end) {  // the file's last line, or whole pieces of a long line
        takePieces(p, end, hasZero, chunk);
        break;
      }
      takeLine(p, stop, hasZero, m.commas, chunk);
      p = stop + 1;
    }
    flushRun(chunk);
  }

 private:
  // first16: the commas among the 16 bytes from p.
  void takeLine(char* p, char* lf, bool zero, std::uint32_t first16, Chunk& chunk) {
    char* textEnd = lf + 1;
    if (lf > p && lf[-1] == '\r') {  // CR LF reads as LF
      lf[-1] = '\n';
      textEnd = lf;
    }
    const std::size_t size = static_cast<std::size_t>(textEnd - p);
    if (size > MAX_LINE_CHARACTERS) {
      takePieces(p, textEnd, zero, chunk);
      return;
    }
    if (zero || *p == ',') {
      takeText(p, textEnd, zero, chunk);
      return;
    }
    // Most rows belong to other securities: turn them away on column 1 alone.
    std::size_t first = first16 != 0 ? static_cast<std::size_t>(std::countr_zero(first16)) : 16;
    while (first < size && p[first] != ',') ++first;
    if (first >= size) {  // a single field, LF included
      takeText(p, textEnd, zero, chunk);
      return;
    }
    const NameMatch* match = first <= NameTable::SHORT_NAME_MAX
                                 ? names_.findShort(NameTable::shortKey(p, first))
                                 : names_.find(std::string_view(p, first));
    if (!match) return;
    const CommaWords commas = commaWords(p, size);
    if (match->isIndex || commas.adjacent() || p[size - 1] == ',') {
      takeText(p, textEnd, zero, chunk);  // index rows are few; empty fields shift columns
      return;
    }
    // No field is empty, so column k runs from comma k - 1 to comma k, the last
    // one to the end of the text.
    std::size_t comma[8];
    int count = 0;
    for (int w = 0; w < 2; ++w) {
      for (std::uint64_t m = commas.word[w]; m != 0 && count < 8; m &= m - 1) {
        comma[count++] = static_cast<std::size_t>(64 * w + std::countr_zero(m));
      }
    }
    auto column = [&](int k) {
      const std::size_t begin = comma[k - 2] + 1;
      const std::size_t end = k - 1 < count ? comma[k - 1] : size;
      return std::string_view(p + begin, end - begin);
    };
    if (count < 2) return;  // no column 3
    const std::uint32_t date = fieldToDate(column(3));
    if (date < definition_.startDate) return;
    keep(constituentRowOf(*match->constituent, date, count >= 7 ? column(8) : std::string_view()),
         chunk);
  }

  void takePieces(const char* p, const char* end, bool zero, Chunk& chunk) {
    while (p < end) {
      const std::size_t n = std::min(static_cast<std::size_t>(end - p), MAX_LINE_CHARACTERS);
      takeText(p, p + n, zero, chunk);
      p += n;
    }
  }

  // One line or piece: its text ends at a zero byte, if it has one.
  void takeText(const char* p, const char* end, bool zero, Chunk& chunk) {
    std::size_t size = static_cast<std::size_t>(end - p);
    if (zero) {
      if (const void* z = std::memchr(p, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(z) - p);
      }
    }
    const std::string_view text(p, size);
    const NameMatch* match = names_.find(fields_.firstField(text));
    if (!match) return;
    if (match->isIndex) detail::takeIndexRow(text, definition_, fields_, chunk.days);
    if (match->constituent) {
      if (auto row =
              readConstituentRow(text, *match->constituent, definition_.startDate, fields_)) {
        keep(*row, chunk);
      }
    }
  }

  // Keeps a constituent row for the applying thread, or folds it into the next
  // kept row of its date when it cannot replace the day's maximum. Whatever the
  // maximum m before the chunk, m never grows, and after a row with a quotient
  // (neither NaN) m is at most the larger of its two roundings: a replacement
  // stores the single-precision one, and a row that does not replace had a
  // double-precision one of at least m. So among consecutive rows of one date, a
  // row whose tested quotient is not below the least such bound so far can only
  // be counted. Rows of one day mostly stand together, as the year files are
  // sorted by date.
  void keep(const ConstituentRow& row, Chunk& chunk) {
    if (row.date != runDate_ || !runStarted_) {
      flushRun(chunk);
      runStarted_ = true;
      runDate_ = row.date;
      runBound_ = std::numeric_limits<double>::infinity();
    }
    if (row.hasQuotient && row.testedQuotient < runBound_) {  // false for NaN
      ConstituentRow& kept = chunk.rows.emplace_back(row);
      kept.rows += runRows_;
      runRows_ = 0;
      runBound_ = std::min(runBound_,
                           std::max(row.testedQuotient, static_cast<double>(row.storedQuotient)));
    } else {
      runRows_ += row.rows;  // counted with the next kept row, or at the end of the run
    }
  }

  // Hands on the rows of the current run that no kept row has counted.
  void flushRun(Chunk& chunk) {
    if (runRows_ != 0) {
      ConstituentRow& counted = chunk.rows.emplace_back();
      counted.date = runDate_;
      counted.rows = runRows_;
      runRows_ = 0;
    }
    runStarted_ = false;
  }

  const IndexDefinition& definition_;
  const NameTable& names_;
  FieldSplitter fields_;
  bool runStarted_ = false;  // the rows since the last change of date
  std::uint32_t runDate_ = 0;
  double runBound_ = 0;
  std::uint32_t runRows_ = 0;
};

// Reads the year files into a ring of chunks, which scanning threads pick rows
// out of, and which one applying thread then applies in the order they were read.
// A file on disk is read in blocks at their offsets by the scanning threads, in
// parallel, while the calling thread cuts them at line ends in order; a pipe or
// device is read in turn by the calling thread. With one processor the steps
// take turns on the calling thread.
class FusedRun {
 public:
  FusedRun(Platform& platform, const IndexDefinition& definition, const NameTable& names,
           DayTable& table, const ScanOptions& options)
      : platform_(platform),
        table_(table),
        chunkSize_(std::max<std::size_t>(options.chunkSize, 256)),
        maxPending_(options.maxPendingDates),
        inline_(definition, names) {
    const unsigned threads = options.threads ? options.threads : platform.processorCount();
    // Enough chunks in flight to keep every thread busy.
    chunks_.resize(threads > 1 ? std::min<std::size_t>(threads + 4, 24) : 1);
    carry_.reset(new char[kPrefix]);  // every cut leaves less than a piece
    if (threads > 1) {
      try {
        for (unsigned i = 0; i < threads; ++i) {
          workers_.emplace_back([this, &definition, &names] { work(definition, names); });
        }
        applier_ = std::thread([this] { applyChunks(); });
      } catch (const std::system_error&) {
        // No more threads to be had (a process limit): read on this thread alone.
        endWorkers();
      }
    }
  }

  ~FusedRun() { stop(); }

  WalkResult readYear(const std::string& name) {
    WalkResult result;
    result.fileName = name;
    std::unique_ptr<InputFile> file = platform_.openFile(name);
    if (!file) {
      result.status = WalkResult::kCannotOpen;
      return result;
    }
    bool ok;
    if (!file->isDiskFile()) {
      // A pipe or device gives its rows once; as in two passes, the constituent
      // pass must then open it anew.
      secondReading_ = true;
      ok = readInTurn(*file, false);
    } else if (const std::optional<std::uint64_t> size = file->size(); threaded() && size > 0u) {
      ok = readAtOffsets(*file, *size);
    } else {
      ok = readInTurn(*file, true);  // also a disk file that tells no size, as in /proc
    }
    if (!ok) result.status = WalkResult::kCannotRead;
    return result;
  }

  // Waits until every chunk read has been applied, then hands every date's folded
  // state to the lowest slot of the date. Returns false when too many dates were
  // pending and the constituent pass must run instead.
  bool finish() {
    stop();
    if (outOfMemory_) throw std::bad_alloc();
    if (overflow_ || secondReading_) return false;
    for (std::size_t s = 1; s < table_.slots.size(); ++s) {
      DaySlot& slot = table_.slots[s];
      auto it = pending_.find(slot.date);
      if (it == pending_.end()) continue;
      slot.matchCount = it->second.matchCount;
      slot.maxIndexes = it->second.maxIndexes;
      slot.limitName = it->second.limitName;
      pending_.erase(it);  // later slots of the same date get nothing
    }
    return true;
  }

 private:
  bool threaded() const { return applier_.joinable(); }

  // The next chunk of the ring, once it is free.
  Chunk& acquire() {
    Chunk& chunk = chunks_[acquired_ % chunks_.size()];
    if (threaded()) {
      std::unique_lock<std::mutex> lock(mutex_);
      freed_.wait(lock, [&] { return chunk.state == Chunk::kFree; });
    }
    ++acquired_;
    // Made when first needed: a small file uses a chunk or two of the ring.
    if (!chunk.buffer) chunk.buffer.reset(new char[kPrefix + chunkSize_ + kPadding]);
    chunk.begin = chunk.block();
    chunk.size = 0;
    return chunk;
  }

  // The next chunk of the ring if it is free now, or null.
  Chunk* tryAcquire() {
    Chunk& chunk = chunks_[acquired_ % chunks_.size()];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (chunk.state != Chunk::kFree) return nullptr;
    }
    return &acquire();
  }

  // Hands a chunk on to be scanned and applied. Chunks are handed on in the order
  // they were acquired, an unneeded one empty.
  void submit(Chunk& chunk) {
    if (!threaded()) {
      inline_.scan(chunk);
      apply(chunk);
      ++submitted_;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk.state = Chunk::kQueued;
      queue_.push_back(&chunk);
      ++submitted_;
    }
    queued_.notify_one();
    done_.notify_one();  // an empty file's chunk may be the one the applier waits for
  }

  // Cuts the chunk after its last LF, or inside a line at a piece boundary, always
  // short of its last byte, which may be a CR before an LF still to come. What is
  // cut off goes to carry_: less than a piece, the start of the next chunk.
  std::size_t cut(Chunk& chunk) {
    const char* base = chunk.begin;
    // string_view's rfind rather than memrchr, which is GNU's alone.
    const std::size_t lf = std::string_view(base, chunk.size).rfind('\n');
    const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
    // The line begun last holds no LF here: all but its last piece are complete.
    const std::size_t tail = chunk.size - lineStart;
    const std::size_t cutAt =
        tail == 0 ? chunk.size : lineStart + (tail - 1) / MAX_LINE_CHARACTERS * MAX_LINE_CHARACTERS;
    const std::size_t carried = chunk.size - cutAt;
    std::memcpy(carry_.get(), base + cutAt, carried);
    chunk.size = cutAt;
    return carried;
  }

  // Reads the file in turn, block after block, on this thread.
  bool readInTurn(InputFile& file, bool disk) {
    std::size_t carried = 0;
    for (bool end = false; !end;) {
      Chunk& chunk = acquire();
      chunk.begin = chunk.block() - carried;
      std::memcpy(chunk.begin, carry_.get(), carried);
      chunk.size = carried;
      const std::size_t full = carried + chunkSize_;
      while (chunk.size < full) {
        char* fresh = chunk.begin + chunk.size;
        const std::ptrdiff_t got = file.read(fresh, full - chunk.size);
        if (got < 0) {
          chunk.size = 0;
          submit(chunk);
          return false;
        }
        if (got == 0) {
          end = true;
          break;
        }
        if (const void* z =
                disk ? nullptr : std::memchr(fresh, CTRL_Z, static_cast<std::size_t>(got))) {
          chunk.size = static_cast<std::size_t>(static_cast<const char*>(z) - chunk.begin);
          end = true;  // the first Ctrl-Z ends a pipe or device
          break;
        }
        chunk.size += static_cast<std::size_t>(got);
      }
      if (end) {
        // The byte before the end is still here: every cut keeps one back.
        if (disk && chunk.size > 0 && chunk.begin[chunk.size - 1] == CTRL_Z) --chunk.size;
        carried = 0;
      } else {
        carried = cut(chunk);
      }
      submit(chunk);
    }
    return true;
  }

  // Reads a file of the given size in blocks at their offsets, several at a time
  // on the scanning threads, and cuts them in order on this thread. A file that
  // turns out shorter ends where its reading ends.
  bool readAtOffsets(InputFile& file, std::uint64_t size) {
    char last;
    if (file.readAt(&last, 1, size - 1) != 1) return false;
    if (last == CTRL_Z) --size;  // the very last byte of a file on disk
    std::deque<Chunk*> reading;  // acquired and given out to be read, in order
    std::uint64_t next = 0;      // offset of the next block to give out
    std::size_t carried = 0;
    bool ok = true, end = size == 0;
    while (!end || !reading.empty()) {
      while (!end && next < size) {
        Chunk* chunk = reading.empty() ? &acquire() : tryAcquire();
        if (!chunk) break;
        chunk->file = &file;
        chunk->offset = next;
        chunk->wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize_, size - next));
        next += chunk->wanted;
        giveOutRead(*chunk);
        reading.push_back(chunk);
      }
      if (reading.empty()) break;
      Chunk& chunk = *reading.front();
      reading.pop_front();
      waitRead(chunk);
      if (end || chunk.readFailed) {  // not needed, or the reading has failed
        ok = ok && !chunk.readFailed;
        end = true;
        chunk.size = 0;
        submit(chunk);
        continue;
      }
      chunk.begin = chunk.block() - carried;
      std::memcpy(chunk.begin, carry_.get(), carried);
      chunk.size = carried + chunk.got;
      end = chunk.got < chunk.wanted || chunk.offset + chunk.got == size;
      carried = end ? 0 : cut(chunk);
      submit(chunk);
    }
    return ok;
  }

  void giveOutRead(Chunk& chunk) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk.state = Chunk::kReading;
      queue_.push_back(&chunk);
    }
    queued_.notify_one();
  }

  void waitRead(Chunk& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    read_.wait(lock, [&] { return chunk.state == Chunk::kRead; });
  }

  // Reads the chunk's block at its offset, as much of it as the file has.
  static void readBlock(Chunk& chunk) {
    chunk.got = 0;
    chunk.readFailed = false;
    while (chunk.got < chunk.wanted) {
      const std::ptrdiff_t got = chunk.file->readAt(
          chunk.block() + chunk.got, chunk.wanted - chunk.got, chunk.offset + chunk.got);
      if (got < 0) chunk.readFailed = true;
      if (got <= 0) break;
      chunk.got += static_cast<std::size_t>(got);
    }
  }

  // Ends the threads once every submitted chunk has been applied.
  void stop() {
    if (!threaded()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = false;
    }
    queued_.notify_all();
    done_.notify_all();
    applier_.join();
    endWorkers();
  }

  void endWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = false;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    reading_ = true;
  }

  void work(const IndexDefinition& definition, const NameTable& names) {
    ChunkScanner scanner(definition, names);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return !queue_.empty() || !reading_; });
      if (queue_.empty()) return;
      Chunk* chunk = queue_.front();
      queue_.pop_front();
      const bool toRead = chunk->state == Chunk::kReading;
      lock.unlock();
      if (toRead) {
        readBlock(*chunk);
      } else {
        try {
          scanner.scan(*chunk);
        } catch (const std::bad_alloc&) {
          chunk->outOfMemory = true;
        }
      }
      lock.lock();
      if (toRead) {
        chunk->state = Chunk::kRead;
        read_.notify_all();  // the cutting thread waits for this
      } else {
        chunk->state = Chunk::kDone;
        done_.notify_one();  // only the applier waits for this
      }
    }
  }

  void applyChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Chunk& chunk = chunks_[applied_ % chunks_.size()];
      done_.wait(lock, [&] {
        return chunk.state == Chunk::kDone || (!reading_ && applied_ == submitted_);
      });
      if (chunk.state != Chunk::kDone) break;
      lock.unlock();
      try {
        if (!outOfMemory_) apply(chunk);
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
      }
      lock.lock();
      chunk.state = Chunk::kFree;
      ++applied_;
      freed_.notify_one();  // only the reader waits for this
    }
  }

  // Every day slot starts alike, so what a day's constituent rows make of it
  // depends on its date alone, and can be folded before the day is known.
  void apply(Chunk& chunk) {
    if (chunk.outOfMemory) throw std::bad_alloc();
    table_.slots.insert(table_.slots.end(), chunk.days.begin(), chunk.days.end());
    for (const ConstituentRow& row : chunk.rows) {
      if (overflow_) break;
      if (!last_ || lastDate_ != row.date) {
        auto [it, added] = pending_.try_emplace(row.date);
        if (added && pending_.size() > maxPending_) {
          overflow_ = true;
          pending_.clear();
          last_ = nullptr;
          break;
        }
        last_ = &it->second;
        lastDate_ = row.date;
      }
      applyConstituentRow(row, *last_);
    }
    chunk.days.clear();
    chunk.rows.clear();
  }

  Platform& platform_;
  DayTable& table_;
  const std::size_t chunkSize_;
  const std::size_t maxPending_;
  ChunkScanner inline_;
  std::vector<Chunk> chunks_;
  std::unique_ptr<char[]> carry_;
  bool secondReading_ = false;

  // Shared by the threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable queued_;  // scanning threads wait for work
  std::condition_variable done_;    // the applier waits for the next chunk
  std::condition_variable freed_;   // the reader waits for a free chunk
  std::condition_variable read_;    // the reader waits for a block to be read
  std::deque<Chunk*> queue_;
  std::size_t acquired_ = 0;   // chunks taken from the ring, in order
  std::size_t submitted_ = 0;  // of those, handed on to be scanned, in the same order
  std::size_t applied_ = 0;    // of those, applied
  bool reading_ = true;
  std::vector<std::thread> workers_;
  std::thread applier_;

  // The applying thread's own.
  std::unordered_map<std::uint32_t, DaySlot> pending_;
  DaySlot* last_ = nullptr;  // the state of the last row's date
  std::uint32_t lastDate_ = 0;
  bool overflow_ = false;
  bool outOfMemory_ = false;
};

}  // namespace

WalkResult runFusedPasses(Platform& platform, const IndexDefinition& definition,
                          const NameTable& names, const YearRange& range, DayTable& table,
                          const ScanOptions& options) {
  bool folded;
  {
    FusedRun run(platform, definition, names, table, options);
    for (std::uint32_t year = range.startYear; year <= range.currentYear; ++year) {
      WalkResult result = run.readYear(yearFileName(static_cast<std::uint16_t>(year)));
      if (result.status != WalkResult::kOk) return result;
    }
    folded = run.finish();
  }
  if (folded) return {};
  LineBuffer line;
  return runConstituentPass(platform, definition, names, range, line, table);
}

}  // namespace kestrum
