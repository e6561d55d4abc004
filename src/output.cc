#include "output.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

Output::Output(Platform& platform) : platform_(platform), console_(platform.stdoutIsConsole()) {}

// The text between line feeds is copied in runs, up to the buffer's end at a
// time: the blocks passed on are the same as those of a character at a time.
void Output::write(std::string_view text) {
  while (!text.empty() && status_ == WriteStatus::kOk) {
    const std::size_t lineFeed = text.find('\n');
    putRun(text.substr(0, lineFeed));
    if (lineFeed == std::string_view::npos) return;
    put('\r');
    put('\n');
    if (console_) flush();
    text.remove_prefix(lineFeed + 1);
  }
}

void Output::putRun(std::string_view run) {
  while (!run.empty() && status_ == WriteStatus::kOk) {
    if (used_ == OUTPUT_BUFFER_SIZE) flush();
    const std::size_t room = std::min(run.size(), OUTPUT_BUFFER_SIZE - used_);
    std::memcpy(buffer_ + used_, run.data(), room);
    used_ += room;
    run.remove_prefix(room);
  }
}

void Output::flush() {
  if (status_ == WriteStatus::kOk && used_ > 0) status_ = platform_.writeStdout(buffer_, used_);
  used_ = 0;
}

}  // namespace kestrum
