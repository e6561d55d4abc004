// How the Windows layer turns the system's UTF-16 names and command line into the
// bytes the tool handles, and back. Portable code, so that it is tested everywhere.
#ifndef KESTRUM_WIDE_TEXT_H_
#define KESTRUM_WIDE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes its own three-byte
// sequence (the WTF-8 form), so that every name the system can give comes back
// unchanged through bytesToWide.
std::string wideToBytes(std::u16string_view text);

// The inverse of wideToBytes. Gives nothing for bytes that it cannot have made:
// invalid or overlong sequences, values beyond U+10FFFF, and a surrogate pair
// written as two sequences.
std::optional<std::u16string> bytesToWide(std::string_view bytes);

// Splits a command line into its arguments, the program's name first, by the rules
// of the C runtime's startup code: spaces and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote; ""
// inside a quoted part is a literal quote; other backslashes are ordinary. In the
// program's name, which ends at the first space or tab outside quotes, every
// quote opens or closes a quoted part and backslashes are ordinary.
std::vector<std::u16string> splitCommandLine(std::u16string_view line);

// The long-path form of a full path, as GetFullPathNameW gives one, so that it
// may exceed 260 characters: C:\x becomes \\?\C:\x and \\server\share\x becomes
// \\?\UNC\server\share\x. Names already in the \\?\ form, device names (\\.\)
// and anything that is no full path are left as they are.
std::u16string longPathForm(std::u16string_view fullPath);

}  // namespace kestrum

#endif  // KESTRUM_WIDE_TEXT_H_
