#include "input.h"

#include <algorithm>
#include <cstring>

#include "digit_words.h"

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
    const std::uint64_t v = wordAt(field.data());
    if (nonDigitBytes(v) == 0) return eightDigitValue(v);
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
