/*
 * Converts UTF-16 text to UTF-8 bytes and back, splits a Windows command line into arguments and
 * puts full Windows paths in their extended-length form. Unpaired surrogates are kept as
 * three-byte sequences, so bytesToWide restores whatever wideToBytes wrote, while malformed bytes
 * give nullopt. The functions share no state and can be called in any order.
 */
#include "wide_text.h"

namespace kestrum {
namespace {

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Surrogates are not refused here: a lone 0xD800 becomes ED A0 80.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string wideToBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate with a low one right after it is joined: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, four bytes. Any other surrogate goes on alone.
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::optional<std::u16string> bytesToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  bool afterHigh = false;  // the last unit written was an unpaired high surrogate
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t c;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
    } else {
      // A continuation byte with no lead, 0xC0 or 0xC1 (which begin only overlong forms), or a
      // byte above 0xF4.
      return std::nullopt;
    }
    if (bytes.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // The lead alone does not rule out overlong forms or values past Unicode's end: E0 80 80
    // decodes to 0, below 0x800, and F4 90 80 80 to 0x110000.
    const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF) return std::nullopt;
    if (afterHigh && isLowSurrogate(c)) return std::nullopt;  // a pair takes four bytes
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    afterHigh = isHighSurrogate(c);
    i += length;
  }
  return out;
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  // The program's name: quotes open and close, nothing escapes them.
  std::size_t i = 0;
  std::u16string program;
  for (bool quoted = false; i < line.size() && (quoted || !blank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      program += line[i];
    }
  }
  // Pushed even when empty, so the result has at least one element.
  arguments.push_back(program);

  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == u'\\') ++count, ++i;
        // Backslashes are special only before a quote, where each two give one. Three and a quote
        // give a backslash and a literal quote; two and a quote give one backslash, and the quote
        // is left for the next round to open or close with.
        if (i < line.size() && line[i] == u'"') {
          argument.append(count / 2, u'\\');
          if (count % 2 == 1) argument += line[i++];  // an escaped quote
        } else {
          argument.append(count, u'\\');
        }
      } else if (line[i] == u'"') {
        // Inside quotes a doubled quote is a literal one and the quoting goes on: "a""b" gives
        // a"b. Outside, the two open and close, which can leave an empty argument.
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::u16string longPathForm(std::u16string_view fullPath) {
  const auto startsWith = [&](std::u16string_view prefix) {
    return fullPath.substr(0, prefix.size()) == prefix;
  };
  // Tested before the plain double backslash, which these prefixes also begin with.
  if (startsWith(u"\\\\?\\") || startsWith(u"\\\\.\\")) return std::u16string(fullPath);
  if (startsWith(u"\\\\")) return u"\\\\?\\UNC\\" + std::u16string(fullPath.substr(2));
  // Relative and drive-relative paths such as C:x fail this test and are returned unchanged.
  const bool drive = fullPath.size() >= 3 && fullPath[1] == u':' && fullPath[2] == u'\\' &&
                     ((fullPath[0] >= u'A' && fullPath[0] <= u'Z') ||
                      (fullPath[0] >= u'a' && fullPath[0] <= u'z'));
  if (drive) return u"\\\\?\\" + std::u16string(fullPath);
  return std::u16string(fullPath);
}

}  // namespace kestrum
