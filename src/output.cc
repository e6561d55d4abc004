#include "output.h"

namespace kestrum {

Output::Output(Platform& platform) : platform_(platform), console_(platform.stdoutIsConsole()) {}

void Output::write(std::string_view text) {
  for (char c : text) {
    if (status_ != WriteStatus::kOk) return;
    if (c == '\n') {
      put('\r');
      put('\n');
      if (console_) flush();
    } else {
      put(c);
    }
  }
}

void Output::flush() {
  if (status_ == WriteStatus::kOk && used_ > 0) status_ = platform_.writeStdout(buffer_, used_);
  used_ = 0;
}

}  // namespace kestrum
