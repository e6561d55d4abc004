/*
 * Serves tests from memory: the platform looks a name up in its map of files and hands out a
 * reader with its own copy of the entry, while output is gathered in a string. Limits set on an
 * entry or on the platform make opens, reads and writes come up short or fail at a chosen point.
 * Tests that need real files get a temporary folder that lives as long as its object.
 */
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "day_table.h"

namespace kestrum::testing {
namespace {

class MemoryFile : public InputFile {
 public:
  explicit MemoryFile(const FakeFile& file) : file_(file) {}
  std::ptrdiff_t read(char* data, std::size_t size) override {
    // The bytes before the failure point are handed out first, and only the next call fails: with
    // 10 bytes, chunk 3 and failAfter 5, reads of 8 give 3, 2, then -1.
    if (file_.failAfter && pos_ >= *file_.failAfter) return -1;
    std::size_t n = std::min(size, file_.bytes.size() - pos_);
    if (file_.chunk) n = std::min(n, file_.chunk);
    if (file_.failAfter) n = std::min(n, *file_.failAfter - pos_);
    std::memcpy(data, file_.bytes.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool isDiskFile() const override { return file_.disk; }
  std::optional<std::uint64_t> size() const override {
    if (!file_.disk || file_.bytes.empty()) return std::nullopt;
    return file_.bytes.size();
  }
  // Reads at offsets as read() reads in turn: at most chunk bytes at a time, and
  // failing at failAfter.
  std::ptrdiff_t readAt(char* data, std::size_t size, std::uint64_t offset) override {
    // Leaves pos_ alone, so reads at offsets do not disturb those in turn.
    if (offset >= file_.bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, file_.bytes.size() - offset);
    if (file_.chunk) n = std::min(n, file_.chunk);
    if (file_.failAfter) {
      if (offset >= *file_.failAfter) return -1;
      n = std::min<std::size_t>(n, *file_.failAfter - offset);
    }
    std::memcpy(data, file_.bytes.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  FakeFile file_;
  std::size_t pos_ = 0;
};

}  // namespace

void FakePlatform::addEmptyYears(std::uint16_t from, std::uint16_t to) {
  // The counter is wider than the years, so the loop also ends when `to` is 65535.
  for (std::uint32_t y = from; y <= to; ++y)
    files.try_emplace(yearFileName(static_cast<std::uint16_t>(y)));
}

std::optional<std::uint16_t> FakePlatform::localYear() {
  ++yearReads;
  return year;
}

std::unique_ptr<InputFile> FakePlatform::openFile(const std::string& name) {
  opened.push_back(name);
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  // Counts down in the map's entry, not in the reader's copy, so the count lasts across opens:
  // with 1, the first open succeeds and the second gives null.
  if (it->second.opensLeft && (*it->second.opensLeft)-- <= 0) return nullptr;
  return std::make_unique<MemoryFile>(it->second);
}

WriteStatus FakePlatform::writeStdout(const char* data, std::size_t size) {
  writes.push_back(size);
  if (outputRoom) {
    // Tested before subtracting, since the unsigned difference would wrap if more is already out
    // than the room allows.
    const std::size_t room = *outputRoom > out.size() ? *outputRoom - out.size() : 0;
    if (size > room) {
      // A failing write still leaves what fits: with room for 10 and 8 out, a write of 5 adds 2
      // bytes.
      out.append(data, room);
      return failureStatus;
    }
  }
  out.append(data, size);
  return WriteStatus::kOk;
}

std::string crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    // An LF that already follows a CR gets another one.
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// create_directory reports whether it made the folder, so a name that another
// process took first is passed over; the random device spreads the names.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        "kestrum-test-" + std::to_string(random()) + "-" + std::to_string(random());
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner's rights back first, since a folder that a test has locked could not be
  // emptied. Errors go to `ignored` because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
  // Binary mode keeps LF and Ctrl-Z bytes as given on Windows too.
  std::ofstream file(path_ / name, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestrum::testing
