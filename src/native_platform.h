// The platform the tool runs on, as main() sets it up: the build picks
// platform_posix.cc or platform_win32.cc, and each defines these two.
#ifndef KESTRUM_NATIVE_PLATFORM_H_
#define KESTRUM_NATIVE_PLATFORM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace kestrum {

// The platform of the running system.
std::unique_ptr<Platform> makeNativePlatform();

// The command-line arguments after the program's name, as the bytes that the
// platform's file opening takes back unchanged. POSIX gives argv as it is; Windows
// ignores argv and reads the UTF-16 command line (see platform_win32.cc).
std::vector<std::string> nativeArguments(int argc, char** argv);

}  // namespace kestrum

#endif  // KESTRUM_NATIVE_PLATFORM_H_
