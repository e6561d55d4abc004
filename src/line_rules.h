// The rules that make lines out of a file's bytes, each written once: the line
// reader (input.h) and the reading in blocks (block_reader.h, row_scanner.h)
// both call them.
//   - CR LF reads as LF; any other CR is an ordinary character.
//   - A disk file's very last byte is not read when it is a Ctrl-Z; on a pipe or
//     device the first Ctrl-Z ends the input.
//   - A line of more than 127 characters (its LF counted) comes out in pieces of
//     127 characters, the last piece with the LF.
#ifndef KESTRUM_LINE_RULES_H_
#define KESTRUM_LINE_RULES_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kestrum {

inline constexpr std::size_t LINE_BUFFER_SIZE = 128;
inline constexpr std::size_t MAX_LINE_CHARACTERS = LINE_BUFFER_SIZE - 1;
inline constexpr char CTRL_Z = '\x1a';

// True when the LF at p[lf] has a CR before it, which is dropped.
inline bool crBeforeLf(const char* p, std::size_t lf) { return lf > 0 && p[lf - 1] == '\r'; }

// The size of the last size bytes of a disk file, at p, without the file's final
// Ctrl-Z when it has one.
inline std::size_t withoutFinalCtrlZ(const char* p, std::size_t size) {
  return size > 0 && p[size - 1] == CTRL_Z ? size - 1 : size;
}

// Where the first Ctrl-Z among size bytes of a pipe or device stands, which ends
// its input; size when there is none.
inline std::size_t untilCtrlZ(const char* p, std::size_t size) {
  const void* z = std::memchr(p, CTRL_Z, size);
  return z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : size;
}

// The characters of the next piece, of `left` characters of a line before its LF
// or its end: a line of more than 127 comes out 127 at a time.
inline std::size_t pieceLength(std::size_t left) { return std::min(left, MAX_LINE_CHARACTERS); }

// Of the `chars` characters of a line whose LF has not come yet, how many make
// pieces that are delivered whatever follows: the whole pieces before the last
// character, which may be a CR before an LF still to come.
inline std::size_t settledPieces(std::size_t chars) {
  return chars == 0 ? 0 : (chars - 1) / MAX_LINE_CHARACTERS * MAX_LINE_CHARACTERS;
}

}  // namespace kestrum

#endif  // KESTRUM_LINE_RULES_H_
