/*
 * Checks a document's bytes first, then parses it by recursive descent into a tree of XmlElement.
 * readXml clears the error text and runs one Reader, whose methods share a single read position:
 * each starts where the last stopped and moves past what it accepts. The first failure is recorded
 * with its byte position, and the false or empty result passes up through the callers. Since the
 * whole input is known to be valid UTF-8 before parsing, the parser can go byte by byte: an ASCII
 * markup character never occurs inside a longer sequence.
 */
#include "xml_reader.h"

#include <cstdint>

namespace kestrum::testing {
namespace {

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The caller passes only what isXmlChar accepts, so four bytes are enough. Shifts bind tighter
// than |: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isXmlChar(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Checks that every byte sequence is shortest-form UTF-8 of a character XML allows.
bool validUtf8(std::string_view s, std::string& error) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading one bits of the first byte give the length; 0 marks a byte that cannot start a
    // sequence, such as the continuation byte 0x80. The size test below keeps s[i + k] in range.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      error = "bad UTF-8 at byte " + std::to_string(i);
      return false;
    }
    // The mask keeps the payload bits of the first byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) {
        error = "bad UTF-8 continuation at byte " + std::to_string(i + k);
        return false;
      }
      cp = cp << 6 | (c & 0x3F);
    }
    // The smallest character for each length n, which refuses overlong forms: C0 AF decodes to
    // 0x2F, below the 0x80 that two bytes must reach.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || !isXmlChar(cp)) {
      error = "character XML does not allow at byte " + std::to_string(i);
      return false;
    }
    i += n;
  }
  return true;
}

class Reader {
 public:
  Reader(std::string_view doc, std::string& error) : s_(doc), error_(error) {}

  std::optional<XmlElement> document() {
    if (!validUtf8(s_, error_)) return std::nullopt;
    if (s_.substr(0, 5) == "<?xml") {
      const std::size_t end = s_.find("?>");
      if (end == std::string_view::npos) return fail("unterminated XML declaration");
      pos_ = end + 2;
    }
    if (!misc()) return std::nullopt;
    if (!at("<")) return fail("no root element");
    XmlElement root;
    if (!element(root)) return std::nullopt;
    if (!misc()) return std::nullopt;
    if (pos_ != s_.size()) return fail("content after the root element");
    return root;
  }

 private:
  // Only the first message is kept, so error_ must be empty when reading starts. failed() does the
  // same for the methods that return bool.
  std::nullopt_t fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }
  bool failed(const std::string& why) {
    fail(why);
    return false;
  }
  // pos_ never passes the end of s_, where substr gives an empty view and the test is false;
  // beyond it substr would throw.
  bool at(std::string_view text) const { return s_.substr(pos_, text.size()) == text; }
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }
  // Blanks and comments.
  bool misc() {
    for (;;) {
      skipSpace();
      if (!at("<!--")) return true;
      if (!comment()) return false;
    }
  }
  bool comment() {
    // The search starts after the four opening characters, so their own dashes cannot close the
    // comment. The first "--" must begin "-->", so an ending of "--->" is refused.
    const std::size_t end = s_.find("--", pos_ + 4);
    if (end == std::string_view::npos || s_.substr(end, 3) != "-->") return failed("bad comment");
    pos_ = end + 3;
    return true;
  }
  bool name(std::string& out) {
    if (pos_ >= s_.size() || !isNameStart(s_[pos_])) return failed("name expected");
    const std::size_t start = pos_;
    while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
    out = std::string(s_.substr(start, pos_ - start));
    return true;
  }
  // A reference after "&": a named entity or a character reference.
  bool reference(std::string& out) {
    const std::size_t end = s_.find(';', pos_);
    if (end == std::string_view::npos) return failed("bare &");
    const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
    static const std::map<std::string_view, char> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = named.find(ref); it != named.end()) {
      out += it->second;
    } else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      std::uint32_t cp = 0;
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      // At most eight digits keep cp from overflowing: FFFFFFFF is the largest 32-bit value.
      if (digits.empty() || digits.size() > 8) return failed("bad character reference");
      for (char c : digits) {
        // Letters count only after a lower-case x: &#x41; gives 4 * 16 + 1 = 65, while &#X41;
        // fails at the X.
        const int d = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        if (d < 0) return failed("bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (!isXmlChar(cp)) return failed("character reference to a forbidden character");
      appendUtf8(out, cp);
    } else {
      return failed("unknown entity");
    }
    pos_ = end + 1;
    return true;
  }
  bool attributeValue(std::string& out) {
    if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return failed("quote expected");
    const char quote = s_[pos_++];
    while (pos_ < s_.size() && s_[pos_] != quote) {
      if (s_[pos_] == '<') return failed("< in an attribute value");
      if (s_[pos_] == '&') {
        if (!reference(out)) return false;
      } else {
        out += s_[pos_++];
      }
    }
    if (pos_ >= s_.size()) return failed("unterminated attribute value");
    ++pos_;
    return true;
  }
  bool element(XmlElement& e) {
    ++pos_;  // '<'
    if (!name(e.name)) return false;
    for (;;) {
      // Blanks may be missing before "/>" or ">", but not before an attribute: a="1"b="2" is
      // refused at b.
      const std::size_t before = pos_;
      skipSpace();
      if (at("/>")) {
        pos_ += 2;
        return true;
      }
      if (at(">")) {
        ++pos_;
        break;
      }
      if (pos_ == before) return failed("blank expected before an attribute");
      std::string key, value;
      if (!name(key)) return false;
      skipSpace();
      if (!at("=")) return failed("= expected");
      ++pos_;
      skipSpace();
      if (!attributeValue(value)) return false;
      if (!e.attributes.emplace(key, value).second) return failed("repeated attribute " + key);
    }
    for (;;) {
      if (pos_ >= s_.size()) return failed("unclosed element " + e.name);
      // The order of these tests matters: "</" and "<!--" also begin with "<", which would
      // otherwise open a child.
      if (at("</")) {
        pos_ += 2;
        std::string closing;
        if (!name(closing)) return false;
        if (closing != e.name) return failed("</" + closing + "> closes <" + e.name + ">");
        skipSpace();
        if (!at(">")) return failed("> expected");
        ++pos_;
        return true;
      }
      if (at("<!--")) {
        if (!comment()) return false;
      } else if (at("<")) {
        e.children.emplace_back();
        // The reference to the child stays valid during the recursion, which adds to the child's
        // own children and never to e.children.
        if (!element(e.children.back())) return false;
      } else if (at("&")) {
        if (!reference(e.text)) return false;
      } else if (at("]]>")) {
        return failed("]]> in text");
      } else {
        e.text += s_[pos_++];
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string& error_;
};

}  // namespace

std::string XmlElement::attribute(const std::string& key) const {
  const auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

// Text that follows a child moves ahead of it: x, a child holding y, then z gives "xzy".
std::string XmlElement::allText() const {
  std::string out = text;
  for (const XmlElement& child : children) out += child.allText();
  return out;
}

// Without the clear, a message left from an earlier call would hide the new one. The result owns
// its strings, so document need only last for the call.
std::optional<XmlElement> readXml(std::string_view document, std::string& error) {
  error.clear();
  return Reader(document, error).document();
}

}  // namespace kestrum::testing
