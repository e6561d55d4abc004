// The input layer: text files read line by line, lines split into comma-separated
// fields, and the integer and name rules for a field. Every input file of the tool
// goes through here; decimal_parse.h holds the real-number rule.
#ifndef KESTRUM_INPUT_H_
#define KESTRUM_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "digit_words.h"
#include "line_rules.h"
#include "platform.h"

namespace kestrum {

// The one line buffer of a run: what the last readLine delivered, zero-terminated.
struct LineBuffer {
  char data[LINE_BUFFER_SIZE] = {};
  std::size_t size = 0;  // characters delivered, zero bytes included

  // The line text: the characters up to the first zero byte.
  std::string_view text() const;
};

// A file opened for reading as text. Line ends are translated as the bytes are
// read: CR LF reads as LF, any other CR is an ordinary character; a disk file's
// very last byte is dropped when it is a Ctrl-Z; on a device or pipe the first
// Ctrl-Z ends the input. A disk file that tells its size is read up to the size
// it had when it was opened: what is added later is not read.
class TextFile {
 public:
  // Size of the blocks read from the file.
  static constexpr std::size_t BLOCK_SIZE = 256 * 1024;

  explicit TextFile(std::unique_ptr<InputFile> file);

  // Places the next line, up to and including its LF, in line. A line of more than
  // 127 characters (its LF counted) comes out in pieces of 127 characters, the last
  // piece with the LF. Returns false at the end of the file and after a read error,
  // and on every later call.
  bool readLine(LineBuffer& line);

  // True once a read of the file has failed; readLine has then given false.
  bool readFailed() const { return failed_; }

 private:
  // Makes sure that at least `want` bytes are buffered, unless the file ends first.
  void refill(std::size_t want);

  std::unique_ptr<InputFile> file_;
  bool disk_;
  std::optional<std::uint64_t> left_;  // of a disk file's size at the open, what is not read yet
  bool end_ = false;                   // no more bytes will come from the file
  bool failed_ = false;                // a read failed: no more lines
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;
};

// Opens name for reading as text; null when it cannot be opened.
std::unique_ptr<TextFile> openTextFile(Platform& platform, const std::string& name);

// Ends the use of file.
void closeTextFile(std::unique_ptr<TextFile>& file);

// The comma-separated fields of a line, one after the other. A field is a
// non-empty run of characters without a comma: empty places between commas are
// passed over, and the last field of a line keeps its LF.
class FieldSplitter {
 public:
  // Starts on line's text and gives its first field; empty when it has none.
  std::string_view firstField(const LineBuffer& line) { return firstField(line.text()); }
  std::string_view firstField(std::string_view text) {
    pos_ = text.data();
    end_ = text.data() + text.size();
    return nextField();
  }

  // Gives the next field of the line, or an empty view when there is no more.
  std::string_view nextField() {
    while (pos_ != end_ && *pos_ == ',') ++pos_;
    const char* start = pos_;
    while (pos_ != end_ && *pos_ != ',') ++pos_;
    std::string_view field(start, static_cast<std::size_t>(pos_ - start));
    if (pos_ != end_) ++pos_;  // past the comma that ended the field
    return field;
  }

 private:
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
};

// True for tab, LF, VT, FF, CR and space, the blanks that the conversions skip.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

namespace detail {
// Reads blanks, one sign and the digits after it, wrapping modulo 2^32; negated
// modulo 2^32 after a minus. Text without a digit gives 0.
std::uint32_t fieldToWrappedInteger(std::string_view field);
}  // namespace detail

// The integer rule cut to 16 bits: -1 gives 65535, 65536 gives 0.
inline std::uint16_t fieldToCount(std::string_view field) {
  return static_cast<std::uint16_t>(detail::fieldToWrappedInteger(field));
}

// The integer rule as a 32-bit unsigned date: -1 gives 4294967295. A field of
// exactly eight digits, as a date is written, is read here in one word.
inline std::uint32_t fieldToDate(std::string_view field) {
  if (field.size() == 8) {
    const std::uint64_t v = detail::wordAt(field.data());
    if (detail::nonDigitBytes(v) == 0) return detail::eightDigitValue(v);
  }
  return detail::fieldToWrappedInteger(field);
}

// True when both texts have the same bytes: case, blanks and line ends count.
inline bool sameName(std::string_view a, std::string_view b) { return a == b; }

}  // namespace kestrum

#endif  // KESTRUM_INPUT_H_
