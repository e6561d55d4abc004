// A chunk's bytes to the index's days and the constituents' rows it holds, in
// order, as the two passes would read them line by line. No threads, no files:
// the caller hands over bytes that begin at a line start or a piece boundary and
// end after an LF, at a piece boundary, or at the end of the file. A template over
// its scan kernel (scan_kernel.h) and its walk from line to line, so that each is
// tested on its own; the copies of its loop that the tool runs are compiled once
// per instruction set (scan_copies.h).
#ifndef KESTRUM_ROW_SCANNER_H_
#define KESTRUM_ROW_SCANNER_H_

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "constituent_pass.h"
#include "day_table.h"
#include "decimal_parse.h"
#include "index_definition.h"
#include "input.h"
#include "line_rules.h"
#include "name_table.h"
#include "row_columns.h"
#include "run_fold.h"
#include "scan_copies.h"
#include "scan_kernel.h"

namespace kestrum {

// The walk from line to line by one line at a time. Each line's end is found by
// a look at the 64 bytes from its start, which waits for the end of the line
// before; where most rows are taken (a broad index), each row's own work hides
// that wait, and one look a line costs the least.
struct OneLineWalk {
  // The lines from p on, up to end or the one with which out is full: returns
  // where the next line starts. One look at 64 bytes finds the end of most lines
  // and where column 1 ends.
  template <typename Scanner>
  [[gnu::always_inline]] static char* run(Scanner& s, char* p, char* const end, ScannedRows& out) {
    Masks64 m = Scanner::ScanKernel::masks64(p);
    while (p < s.scanUntil_) p = s.takeNext(p, end, m, out);
    return p;
  }
};

// The walk by two lines at a time. Where most rows are turned away on column 1
// (a narrow index), the wait for the line before is most of a row's cost: one
// look at 128 bytes then finds the ends of two lines, and the look after them is
// on its way while both are taken (docs/performance.md, The scan's loop: that
// copy walks by two lines where few rows are taken).
struct TwoLineWalk {
  // The looks at p and p + 64 hold the ends of the next two lines, but where a
  // line is longer, holds a zero byte or no comma, or ends the bytes. Those go
  // the walk by one line's way, out of line.
  template <typename Scanner>
  [[gnu::always_inline]] static char* run(Scanner& s, char* p, char* const end, ScannedRows& out) {
    const NameTable::ShortFilter filter = s.names_.shortFilter();
    while (p < s.scanUntil_) {
      p = pairs(s, p, filter, out);
      if (p < s.scanUntil_) p = oneLine(s, p, end, out);
    }
    return p;
  }

 private:
  // The pairs of lines from p on: returns where the first pair that the walk by
  // one line must take starts, or the line after the one with which out is full.
  // A line whose column 1 is a short name that the filter turns away goes no
  // further. The filter and the looks stay in registers, which the rest of a
  // row's work would take from them were every line to go to takeLine.
  template <typename Scanner>
  [[gnu::always_inline]] static char* pairs(Scanner& s, char* p,
                                            const NameTable::ShortFilter& filter,
                                            ScannedRows& out) {
    using Look = typename Scanner::ScanKernel;
    auto mayTake = [&](const char* line, std::size_t first) {
      // first - 1 wraps for an empty column 1, which goes by the whole rule
      return first - 1 >= NameTable::SHORT_NAME_MAX ||
             filter.mayHold(NameTable::shortBytes(line, first));
    };
    Masks64 m, after;
    bool clean = Look::masks128(p, m, after);
    const char* const until = s.scanUntil_;  // which changes only as out becomes full
    while (p < until) {
      const std::uint64_t rest = m.stops & (m.stops - 1);
      if (!clean || m.commas == 0 || m.stops == 0 || (rest == 0 && after.stops == 0)) break;
      // Both stops are LFs, so before end: neither line is longer than 127
      // characters.
      char* const stop1 = p + std::countr_zero(m.stops);
      char* const stop2 =
          rest != 0 ? p + std::countr_zero(rest) : p + 64 + std::countr_zero(after.stops);
      char* const p2 = stop1 + 1;
      const auto withLf1 = static_cast<std::size_t>(p2 - p);
      const auto withLf2 = static_cast<std::size_t>(stop2 + 1 - p2);
      const auto first1 = static_cast<std::size_t>(std::countr_zero(m.commas));
      const std::size_t first2 = Scanner::firstComma(p2, withLf2, Look::masks64(p2).commas);
      if (first1 >= withLf1 || first2 >= withLf2) break;  // a line without a comma
      Masks64 nextM, nextAfter;  // before these rows' branches (see takeNext)
      const bool nextClean = Look::masks128(stop2 + 1, nextM, nextAfter);
      if (mayTake(p, first1)) [[unlikely]] {
        s.takeLine(p, stop1, first1, out, true);
        if (s.scanUntil_ == s.scanBegin_) return p2;  // out is full
      }
      if (mayTake(p2, first2)) [[unlikely]] {
        s.takeLine(p2, stop2, first2, out, true);
        if (s.scanUntil_ == s.scanBegin_) return stop2 + 1;
      }
      p = stop2 + 1;
      m = nextM;
      after = nextAfter;
      clean = nextClean;
    }
    return p;
  }

  template <typename Scanner>
  [[gnu::noinline]] static char* oneLine(Scanner& s, char* p, char* end, ScannedRows& out) {
    Masks64 m = Scanner::ScanKernel::masks64(p);
    return s.takeNext(p, end, m, out);
  }
};

// The scanner over its kernel (scan_kernel.h) and its walk from line to line
// (OneLineWalk, TwoLineWalk). Each copy of the scan's loop is an instantiation
// of its own (scanRows below), compiled in the file of its instructions.
template <typename Kernel, typename Walk>
class RowScanner {
 public:
  // Without constituents, only the index's days are taken: for a reading whose
  // constituent rows are read again later.
  RowScanner(const IndexDefinition& definition, const NameTable& names, bool constituents = true)
      : definition_(definition), names_(names), constituents_(constituents) {}

  // Lines over 64 bytes and runs of lines without a comma, so far: with the
  // constituent rows taken, they speak for the walk by one line.
  std::size_t rareLines() const { return rareLines_; }

  // Scans the size bytes at begin into out, or the lines from begin up to the one
  // with which out holds maxRows days and rows or more: returns the bytes scanned,
  // which end after an LF when they are fewer than size, for the rest to be
  // scanned by another call once out is emptied. Writes the bytes: a CR before an
  // LF may become an LF, and the SCAN_PADDING bytes from begin + size are
  // overwritten.
  std::size_t scan(char* begin, std::size_t size, ScannedRows& out,
                   std::size_t maxRows = std::numeric_limits<std::size_t>::max()) {
    char* const end = begin + size;
    // A zero byte stops every search below, as one in the text does: so a line's
    // look tells the end of the bytes and a zero byte in one test.
    std::memset(end, 0, SCAN_PADDING);
    const std::size_t held = out.rows.size() + out.days.size();
    room_ = held < maxRows ? maxRows - held : 0;
    scanBegin_ = begin;
    scanUntil_ = room_ == 0 ? begin : end;
    fold_ = out.runs ? out.runs.get() : &ownFold_;
    char* const p = walk(begin, end, out);
    if (fold_ == &ownFold_) took(ownFold_.flush(out.rows));
    return static_cast<std::size_t>(p - begin);
  }

 private:
  friend Walk;
  using ScanKernel = Kernel;  // for the walks

  // The walk, a function of its own over the scanner in memory, whatever holds
  // the scanner: its registers then go to the looks and the rows' work.
  [[gnu::noinline]] char* walk(char* p, char* end, ScannedRows& out) {
    return Walk::run(*this, p, end, out);
  }

  // The line at p, whose look is m, or the lines that a rare path takes with it:
  // returns where the next line starts, or end, with its look in m. The rare
  // paths are marked [[unlikely]], so that the compiler lays them out of the way
  // of the turned-away row (docs/performance.md, The scan's loop: rare paths
  // marked [[unlikely]]).
  [[gnu::always_inline]] char* takeNext(char* p, char* const end, Masks64& m, ScannedRows& out) {
    char* stop;
    if (m.stops != 0) [[likely]] {
      stop = p + std::countr_zero(m.stops);
    } else {
      stop = const_cast<char*>(Kernel::findLineEndOrZero(p + 64));
      ++rareLines_;
    }
    if (*stop == '\0') [[unlikely]] {
      // The end of the bytes, or a zero byte that ends the line's text early.
      const bool hasZero = stop != end;
      if (hasZero) {
        char* lf =
            static_cast<char*>(std::memchr(stop, '\n', static_cast<std::size_t>(end - stop)));
        stop = lf ? lf : end;
      }
      if (stop == end) {  // the file's last line, or whole pieces of a long line
        takePieces(p, end, hasZero, out);
        m = Kernel::masks64(end);
        return end;
      }
      takeLineWithZero(p, stop, out);
      m = Kernel::masks64(stop + 1);
      return stop + 1;
    }
    // Column 1 ends at the first comma. A line without one is no row of either
    // pass, nor is any piece of it; with it go the lines after it that end among
    // these 64 bytes and have fewer than two commas, on the masks alone.
    const auto withLf = static_cast<std::size_t>(stop + 1 - p);
    const std::size_t first = firstComma(p, withLf, m.commas);
    if (first >= withLf) [[unlikely]] {
      p += std::max(commaLessLines(p, m), withLf);
      m = Kernel::masks64(p);
      ++rareLines_;
      return p;
    }
    // The next line's look comes before this row's branches, which depend on the
    // data: a branch foreseen wrongly then does not take it back.
    const Masks64 next = Kernel::masks64(stop + 1);
    takeLine(p, stop, first, out, false);
    m = next;
    return stop + 1;
  }

  // The bytes from p taken by whole lines that end among the 64 bytes of m, at an
  // LF (the end of the bytes is a zero byte), and hold fewer than two commas.
  static std::size_t commaLessLines(const char* p, const Masks64& m) {
    if (m.stops == 0) return 0;
    const std::uint64_t commas = Kernel::commaWords(p, 64).word[0];
    if ((commas & (commas - 1)) == 0 && !Kernel::anyZero64(p)) {
      // Fewer than two commas in all 64 bytes, and every stop an LF: all the lines
      // that end here go at once.
      return static_cast<std::size_t>(64 - std::countl_zero(m.stops));
    }
    std::size_t start = 0;
    for (std::uint64_t stops = m.stops; stops != 0; stops &= stops - 1) {
      const auto stop = static_cast<std::size_t>(std::countr_zero(stops));
      if (p[stop] != '\n') break;  // a zero byte, or the end of the bytes
      const std::uint64_t line = (stop == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << stop) - 1) &
                                 ~((std::uint64_t{1} << start) - 1);
      const std::uint64_t inLine = commas & line;
      if ((inLine & (inLine - 1)) != 0) break;  // two commas or more
      start = stop + 1;
    }
    return start;
  }

  // Where column 1 of the line of withLf bytes at p ends: its first comma, or
  // withLf or more for none; first16: the commas among the 16 bytes from p.
  static std::size_t firstComma(const char* p, std::size_t withLf, std::uint32_t first16) {
    if (first16 != 0) [[likely]] {
      return static_cast<std::size_t>(std::countr_zero(first16));
    }
    std::size_t first = 16;
    while (first < withLf && p[first] != ',') ++first;
    return first;
  }

  // A line whose text holds no zero byte, up to and with its LF at lf, and whose
  // column 1 ends at the comma at p + first. filterPassed: a short column 1 has
  // passed the name table's filter already, so that only the probe is left
  // (docs/performance.md, The scan's loop: a line the walk's filter let through
  // is not filtered again).
  [[gnu::always_inline]] void takeLine(char* p, char* lf, std::size_t first, ScannedRows& out,
                                       bool filterPassed) {
    // A CR before the LF is dropped: the text ends with an LF in its place. The
    // LF is written only for the rows read by the whole rule; the fast path below
    // reads the CR there instead, which ends a field and a number as the LF does.
    // (Written at once, it would stall the wider loads of the comma search.) A
    // row turned away on column 1 never looks for the CR: column 1 ends at the
    // same comma either way, and neither the CR nor the LF is one.
    const auto withLf = static_cast<std::size_t>(lf + 1 - p);
    if (withLf > MAX_LINE_CHARACTERS) [[unlikely]] {  // and without its CR?
      if (withLf - crBeforeLf(p, withLf - 1) > MAX_LINE_CHARACTERS) {
        takePieces(p, textByTheRule(p, lf), false, out);
        return;
      }
    }
    if (first == 0) [[unlikely]] {  // an empty column 1
      takeText(p, textByTheRule(p, lf), false, out);
      return;
    }
    // Most rows belong to other securities: turn them away on column 1 alone.
    const NameMatch* match = first > NameTable::SHORT_NAME_MAX
                                 ? names_.find(std::string_view(p, first))
                             : filterPassed ? names_.probeShort(NameTable::shortKey(p, first))
                                            : names_.findShort(NameTable::shortKey(p, first));
    if (!match || (!match->isIndex && !constituents_)) return;
    // Index rows are few, and rows with empty fields shift their columns: both go
    // by the whole rule.
    const std::size_t size = withLf - crBeforeLf(p, withLf - 1);
    if (match->isIndex || !takeConstituentLine(p, size, *match, out)) {
      takeText(p, textByTheRule(p, lf), false, out);
    }
  }

  // A line whose text ends at a zero byte, up to and with its LF at lf: by the
  // whole rule, in one piece or more.
  [[gnu::noinline]] void takeLineWithZero(char* p, char* lf, ScannedRows& out) {
    takePieces(p, textByTheRule(p, lf), true, out);
  }

  // Where the text of the line at p ends by the whole rule, its LF at lf: after
  // the LF, or after the CR before it, which becomes an LF.
  static char* textByTheRule(char* p, char* lf) {
    if (crBeforeLf(p, static_cast<std::size_t>(lf - p))) {
      lf[-1] = '\n';
      return lf;
    }
    return lf + 1;
  }

  // The constituent row of match whose text is the size bytes at p, the last an LF
  // or the CR before it. False when a field is empty, for the whole rule to read.
  // Inline, with the division of a row that may be kept out of line: most rows
  // of a broad index are only counted.
  [[gnu::always_inline]] bool takeConstituentLine(const char* p, std::size_t size,
                                                  const NameMatch& match, ScannedRows& out) {
    // A field is empty only between two commas: the text ends in its LF or CR.
    // Else column k runs from comma k - 1 to comma k, the last one to that byte.
    ColumnPlaces places;
    if (size <= 64) [[likely]] {
      const std::uint64_t commas = Kernel::commaWords(p, size).word[0];
      if ((commas & (commas >> 1)) != 0) [[unlikely]] {
        return false;
      }
      if (std::popcount(commas) == 7) [[likely]] {
        // Eight columns, as most rows have, placed without the general path's
        // tests (docs/performance.md, The scan's loop: the seven-comma path without
        // the general tests).
        const ColumnPlaces eight = placesOfEightColumns(commas, size);
        const std::uint32_t date =
            dateOf(std::string_view(p + eight.dateBegin, eight.dateEnd - eight.dateBegin));
        if (date < definition_.startDate) [[unlikely]] {
          return true;
        }
        return takeQuantityAt(p, eight.quantityBegin, eight.quantityEnd, size, match, date, out);
      }
      places = placesInWord(commas, size);
    } else {
      const CommaWords commas = Kernel::commaWords(p, size);
      if (commas.adjacent()) [[unlikely]] {
        return false;
      }
      places =
          commas.word[1] == 0 ? placesInWord(commas.word[0], size) : placesInLongRow(commas, size);
    }
    if (places.columns < 3) [[unlikely]] {
      return true;
    }
    // The last column as the rule reads it holds its LF or CR.
    auto field = [&](std::size_t begin, std::size_t end) {
      return std::string_view(p + begin, (end == size - 1 ? size : end) - begin);
    };
    const std::uint32_t date = dateOf(field(places.dateBegin, places.dateEnd));
    if (date < definition_.startDate) [[unlikely]] {
      return true;
    }
    if (places.columns < 8) [[unlikely]] {  // no column 8: counted, never the limit
      keep(constituentRowOf(*match.constituent, date, std::string_view()), out);
      return true;
    }
    return takeQuantityAt(p, places.quantityBegin, places.quantityEnd, size, match, date, out);
  }

  // Column 8 of the row of size bytes at p, from begin up to the byte at end,
  // read back from that byte: the load waits for no comma.
  [[gnu::always_inline]] bool takeQuantityAt(const char* p, std::size_t begin, std::size_t end,
                                             std::size_t size, const NameMatch& match,
                                             std::uint32_t date, ScannedRows& out) {
    double x;
    if (!Kernel::digitsBeforeToDouble(p + end, end - begin, &x)) [[unlikely]] {
      // the last column as the rule reads it holds its LF or CR
      x = quantityValue(std::string_view(p + begin, (end == size - 1 ? size : end) - begin));
    }
    return takeQuantity(match, date, x, out);
  }

  [[gnu::always_inline]] bool takeQuantity(const NameMatch& match, std::uint32_t date, double x,
                                           ScannedRows& out) {
    if (!fold_->counted(date, x, match.weight)) keepQuantity(*match.constituent, date, x, out);
    return true;
  }

  // A row that may lower its run's bound: divided and kept, out of the way of the
  // rows only counted.
  [[gnu::noinline]] void keepQuantity(const ConstituentEntry& entry, std::uint32_t date, double x,
                                      ScannedRows& out) {
    keep(constituentRowOf(entry, date, x), out);
  }

  // Column 3 as fieldToDate reads it, which depends on the field's bytes alone.
  // The rows of one date mostly follow each other: a field of 8 bytes that are
  // the last such field's takes the value they read as then.
  std::uint32_t dateOf(std::string_view field) {
    if (field.size() != 8) [[unlikely]] {
      return fieldToDate(field);
    }
    const std::uint64_t word = detail::wordAt(field.data());
    if (word != lastDateWord_) [[unlikely]] {
      lastDate_ = fieldToDate(field);
      lastDateWord_ = word;
    }
    return lastDate_;
  }

  // Column 8 as fieldToReal reads it. A plain count of up to 8 digits is read in
  // one word: the field lies in the buffer, whose padding holds the 8 bytes.
  static double quantityValue(std::string_view quantity) {
    double x;
    return detail::plainIntegerToDouble(quantity.data(), quantity.size(), &x)
               ? x
               : fieldToReal(quantity);
  }

  void takePieces(const char* p, const char* end, bool zero, ScannedRows& out) {
    while (p < end) {
      const std::size_t n = pieceLength(static_cast<std::size_t>(end - p));
      takeText(p, p + n, zero, out);
      p += n;
    }
  }

  // One line or piece: its text ends at a zero byte, if it has one.
  void takeText(const char* p, const char* end, bool zero, ScannedRows& out) {
    std::size_t size = static_cast<std::size_t>(end - p);
    if (zero) {
      if (const void* z = std::memchr(p, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(z) - p);
      }
    }
    // Without a comma it is no row of either pass: a long line of other bytes
    // comes out as such pieces, each turned away without a look at its name.
    if (!std::memchr(p, ',', size)) return;
    const std::string_view text(p, size);
    const NameMatch* match = names_.find(fields_.firstField(text));
    if (!match) return;
    if (match->isIndex) {
      const std::size_t days = out.days.size();
      detail::takeIndexRow(text, definition_, fields_, out.days);
      if (out.days.size() != days) took();
    }
    if (match->constituent && constituents_) {
      if (auto row =
              readConstituentRow(text, *match->constituent, definition_.startDate, fields_)) {
        keep(*row, out);
      }
    }
  }

  // Keeps a constituent row for the applying thread, or folds it (run_fold.h).
  [[gnu::always_inline]] void keep(const ConstituentRow& row, ScannedRows& out) {
    took(fold_->keep(row, out.rows));
  }

  // After a row or day is added to the scan's output: ends the scan after the
  // current line once the output is full. Only there, so that the lines turned
  // away pay nothing.
  void took(std::size_t added = 1) {
    if (room_ > added) {
      room_ -= added;
    } else if (room_ != 0) {
      room_ = 0;
      scanUntil_ = scanBegin_;
    }
  }

  const IndexDefinition& definition_;
  const NameTable& names_;
  const bool constituents_;
  std::size_t rareLines_ = 0;  // see rareLines
  FieldSplitter fields_;
  RunFold ownFold_;            // the scan's own runs, where the output has none
  RunFold* fold_ = &ownFold_;  // the runs the scan folds into
  // The last column 3 of 8 bytes and its date; 0 is no field's bytes, as a
  // field here holds no zero byte.
  std::uint64_t lastDateWord_ = 0;
  std::uint32_t lastDate_ = 0;
  std::size_t room_ = 0;  // rows and days the output may take before it is full
  // The scan's loop runs while the line start lies below scanUntil_: its end, or
  // its begin once out is full.
  const char* scanBegin_ = nullptr;
  const char* scanUntil_ = nullptr;
};

// A scan by the copy of the loop of Kernel and Walk: what a ScanCopy holds
// (scan_copies.h). Each scan starts a scanner of its own: none carries anything
// from one scan to the next that the rows depend on, but the runs that the output
// holds where it holds them (ScannedRows::runs).
template <typename Kernel, typename Walk>
std::size_t scanRows(const ScanRequest& request, char* begin, std::size_t size, ScannedRows& out,
                     std::size_t maxRows, std::size_t& rareLines) {
  RowScanner<Kernel, Walk> scanner(request.definition, request.names, request.constituents);
  const std::size_t scanned = scanner.scan(begin, size, out, maxRows);
  rareLines += scanner.rareLines();
  return scanned;
}

}  // namespace kestrum

#endif  // KESTRUM_ROW_SCANNER_H_
