// Standard output as the tool writes it: every line feed leaves as CR LF, through a
// 4096-character buffer that is passed on line by line to a console and in whole
// blocks to a file or pipe.
#ifndef KESTRUM_OUTPUT_H_
#define KESTRUM_OUTPUT_H_

#include <cstddef>
#include <string_view>

#include "platform.h"

namespace kestrum {

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 4096;

class Output {
 public:
  explicit Output(Platform& platform);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends text, each "\n" as "\r\n". After a failed write nothing more is written.
  void write(std::string_view text);

  // Passes on whatever is buffered. Called once when the run ends.
  void flush();

  // kOk while every write has succeeded; otherwise how the first failure went.
  WriteStatus status() const { return status_; }

 private:
  void putRun(std::string_view run);  // with no line feed in it
  void put(char c) {
    if (used_ == OUTPUT_BUFFER_SIZE) flush();
    buffer_[used_++] = c;
  }

  Platform& platform_;
  bool console_;
  WriteStatus status_ = WriteStatus::kOk;
  std::size_t used_ = 0;
  char buffer_[OUTPUT_BUFFER_SIZE];
};

}  // namespace kestrum

#endif  // KESTRUM_OUTPUT_H_
