#include "wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrum {
namespace {

// The units of a UTF-16 text in hex, for the traces.
std::string units(std::u16string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char16_t u : text) {
    if (!out.empty()) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 0xF];
  }
  return out;
}

TEST(WideText, NamesBecomeBytesAndComeBackUnchanged) {
  struct Case {
    std::u16string wide;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", ""},
      {u"INDEX.CSV", "INDEX.CSV"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u65e5\u672c.PRN", "\xe6\x97\xa5\xe6\x9c\xac.PRN"},
      {u"\u07ff\u0800\uffff", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      // Unpaired surrogates, which file names may hold, keep a form of their own.
      {std::u16string(1, u'\xd800'), "\xed\xa0\x80"},
      {std::u16string(1, u'\xdc00') + u"x", "\xed\xb0\x80x"},
      {std::u16string(2, u'\xdbff'), "\xed\xaf\xbf\xed\xaf\xbf"},
      {u"a" + std::u16string(1, u'\xdfff') + std::u16string(1, u'\xd800'),
       "a\xed\xbf\xbf\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(units(c.wide));
    EXPECT_EQ(wideToBytes(c.wide), c.bytes);
    const std::optional<std::u16string> back = bytesToWide(c.bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(units(*back), units(c.wide));
  }
}

TEST(WideText, BytesThatNoNameGivesAreRefused) {
  const std::string cases[] = {
      "\x80",                      // a continuation byte first
      "a\xff",                     // no sequence starts so
      "\xc0\x80",                  // overlong zero
      "\xc1\xbf",                  // overlong two-byte form
      "\xe0\x9f\xbf",              // overlong three-byte form
      "\xf0\x8f\xbf\xbf",          // overlong four-byte form
      "\xf4\x90\x80\x80",          // beyond U+10FFFF
      "\xe6\x97",                  // cut short
      "\xe6\x97x",                 // a continuation byte missing
      "\xed\xa0\x80\xed\xb0\x80",  // a surrogate pair in two sequences
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_FALSE(bytesToWide(bytes).has_value());
  }
}

TEST(WideText, CommandLinesSplitAsTheRuntimeSplitsThem) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;  // the program's name first
  };
  const Case cases[] = {
      {u"kestrum.exe", {u"kestrum.exe"}},
      {u"kestrum.exe INDEX.CSV", {u"kestrum.exe", u"INDEX.CSV"}},
      {u"k  a\tb  ", {u"k", u"a", u"b"}},
      {u"\"C:\\Program Files\\k.exe\" x", {u"C:\\Program Files\\k.exe", u"x"}},
      {u"k \"\"", {u"k", u""}},
      {u"k \"\" \"\"", {u"k", u"", u""}},
      {u"k \"a b\" c", {u"k", u"a b", u"c"}},
      {u"k a\"b c\"d", {u"k", u"ab cd"}},
      {u"k C:\\dir\\a.csv", {u"k", u"C:\\dir\\a.csv"}},
      {u"k a\\\\b\\", {u"k", u"a\\\\b\\"}},
      {u"k a\\\"b", {u"k", u"a\"b"}},
      {u"k a\\\\\"b c\"", {u"k", u"a\\b c"}},
      {u"k a\\\\\\\"b", {u"k", u"a\\\"b"}},
      {u"k \"a\"\"b\"", {u"k", u"a\"b"}},
      {u"k \"a b", {u"k", u"a b"}},
      {u"k \"C:\\dir\\\\\"", {u"k", u"C:\\dir\\"}},
      {u"k \u65e5 \"\U0001F600 x\"", {u"k", u"\u65e5", u"\U0001F600 x"}},
      // The program's name takes no escapes: a backslash before its closing quote
      // is an ordinary character.
      {u"\"C:\\a\\\" b", {u"C:\\a\\", u"b"}},
      {u"\"a b\"c\" d\" e", {u"a bc d", u"e"}},
      {u"k\\\"x y", {u"k\\x y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToBytes(c.line));
    const std::vector<std::u16string> got = splitCommandLine(c.line);
    ASSERT_EQ(got.size(), c.arguments.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(wideToBytes(got[i]), wideToBytes(c.arguments[i])) << "argument " << i;
    }
  }
}

TEST(WideText, FullPathsTakeTheLongPathForm) {
  struct Case {
    std::u16string full;
    std::u16string want;
  };
  const Case cases[] = {
      {u"C:\\data\\1997.PRN", u"\\\\?\\C:\\data\\1997.PRN"},
      {u"z:\\", u"\\\\?\\z:\\"},
      {u"\\\\server\\share\\INDEX.CSV", u"\\\\?\\UNC\\server\\share\\INDEX.CSV"},
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},      // already in the form
      {u"\\\\.\\NUL", u"\\\\.\\NUL"},          // a device
      {u"\\\\.\\pipe\\p", u"\\\\.\\pipe\\p"},  // a named pipe
      {u"x.csv", u"x.csv"},                    // no full path
      {u"1:\\x", u"1:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToBytes(c.full));
    EXPECT_EQ(wideToBytes(longPathForm(c.full)), wideToBytes(c.want));
  }
}

}  // namespace
}  // namespace kestrum
