// hold_file MODE NAME: holds NAME open as another program would, for the share
// mode cases of fault_cases.sh on Windows. MODE is
//   write      open for writing, letting others read and write
//   read       open for reading, letting others read only
//   exclusive  open for reading, letting no one else in
// Once NAME is open, NAME.held is made; then NAME stays open until NAME.release
// appears (60 s at most). Exit status 0, or 2 when NAME cannot be opened.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const std::string name = argv[2];
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  if (mode == "write") {
    access = GENERIC_WRITE;
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (mode == "exclusive") {
    share = 0;
  } else if (mode != "read") {
    return 2;
  }
  const HANDLE file = ::CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const HANDLE held = ::CreateFileA((name + ".held").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  ::CloseHandle(held);
  const std::string release = name + ".release";
  for (int waited = 0; waited < 60000; waited += 20) {
    if (::GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    ::Sleep(20);
  }
  ::CloseHandle(file);
  return 0;
}
