#include "input.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrum {

std::string_view LineBuffer::text() const {
  const void* zero = std::memchr(data, '\0', size);
  std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : size;
  return std::string_view(data, length);
}

TextFile::TextFile(std::unique_ptr<InputFile> file)
    : file_(std::move(file)),
      disk_(file_->isDiskFile()),
      left_(disk_ ? file_->size() : std::nullopt),
      block_(new char[BLOCK_SIZE]) {}

void TextFile::refill(std::size_t want) {
  if (pos_ > 0) {
    std::memmove(block_.get(), block_.get() + pos_, limit_ - pos_);
    limit_ -= pos_;
    pos_ = 0;
  }
  want = std::min(want, BLOCK_SIZE);
  while (!end_ && limit_ < want) {
    char* fresh = block_.get() + limit_;
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_SIZE - limit_, left_.value_or(-1)));
    const std::ptrdiff_t got = room > 0 ? file_->read(fresh, room) : 0;
    if (got < 0) {
      failed_ = true;
      end_ = true;
    } else if (got == 0) {
      end_ = true;
      // Only now is it known which byte was the file's last. Because readLine keeps
      // one byte back until more arrive or the file ends, that byte is still here.
      if (disk_) limit_ = withoutFinalCtrlZ(block_.get(), limit_);
    } else {
      if (left_) *left_ -= static_cast<std::size_t>(got);
      const std::size_t kept =
          disk_ ? static_cast<std::size_t>(got) : untilCtrlZ(fresh, static_cast<std::size_t>(got));
      limit_ += kept;
      end_ = kept < static_cast<std::size_t>(got);  // the first Ctrl-Z of a pipe or device
    }
  }
}

bool TextFile::readLine(LineBuffer& line) {
  // One piece takes at most 128 bytes (127 characters and a CR dropped before the
  // LF); one byte more shows whether a CR ends the piece or stands before an LF.
  constexpr std::size_t kLookahead = MAX_LINE_CHARACTERS + 2;
  if (!end_ && limit_ - pos_ < kLookahead) refill(kLookahead);
  if (failed_ || pos_ == limit_) return false;

  const char* p = block_.get() + pos_;
  const std::size_t window = std::min(limit_ - pos_, MAX_LINE_CHARACTERS + 1);
  if (const void* found = std::memchr(p, '\n', window)) {
    const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    const bool droppedCr = crBeforeLf(p, lf);
    const std::size_t chars = lf + 1 - (droppedCr ? 1 : 0);
    if (chars <= MAX_LINE_CHARACTERS) {
      std::memcpy(line.data, p, chars - 1);
      line.data[chars - 1] = '\n';
      line.data[chars] = '\0';
      line.size = chars;
      pos_ += lf + 1;
      return true;
    }
  }
  // No line feed fits: a piece of 127 characters, or the file's last line.
  const std::size_t chars = pieceLength(window);
  std::memcpy(line.data, p, chars);
  line.data[chars] = '\0';
  line.size = chars;
  pos_ += chars;
  return true;
}

std::unique_ptr<TextFile> openTextFile(Platform& platform, const std::string& name) {
  std::unique_ptr<InputFile> file = platform.openFile(name);
  if (!file) return nullptr;
  return std::make_unique<TextFile>(std::move(file));
}

void closeTextFile(std::unique_ptr<TextFile>& file) { file.reset(); }

namespace detail {

// Wraps modulo 2^32 on overflow, as unsigned arithmetic does; no digit gives 0.
std::uint32_t fieldToWrappedInteger(std::string_view field) {
  // A date: exactly eight digits at the start, read eight at a time.
  if (field.size() >= 8 && (field.size() == 8 || !isDigit(field[8]))) {
    static_assert(std::endian::native == std::endian::little, "field[0] is the low byte of v");
    std::uint64_t v;
    std::memcpy(&v, field.data(), 8);
    // Every byte is a digit, 0x30 to 0x39: its high half is 3, and adding 6 leaves
    // its high half at 3 (0x39 + 6 = 0x3F), where a byte above 0x39 carries into 4.
    const bool eightDigits =
        (((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
         0x3333333333333333u);
    if (eightDigits) {
      // Byte k holds digit k, the first and most significant one lowest. Each step
      // joins neighbours, the lower one times the base: 2561 = 10 * 256 + 1 puts
      // 10 * d[2k] + d[2k + 1] in the upper byte of each 16-bit pair; 6553601 =
      // 100 * 65536 + 1 does the same for pairs of those in 32 bits; 42949672960001
      // = 10000 * 2^32 + 1 for the two groups of four, in the upper 32 bits.
      v = (v & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;      // pairs of digits
      v = (v & 0x00FF00FF00FF00FFu) * 6553601 >> 16;  // groups of four
      return static_cast<std::uint32_t>((v & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32);
    }
  }
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && isBlank(field[i])) ++i;
  bool negative = false;
  if (i < n && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  std::uint32_t value = 0;
  for (; i < n && isDigit(field[i]); ++i)
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  return negative ? 0u - value : value;
}

}  // namespace detail
}  // namespace kestrum
