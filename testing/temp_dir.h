// A fresh folder for a test's files, on every system.
#ifndef KESTRUM_TESTING_TEMP_DIR_H_
#define KESTRUM_TESTING_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrum::testing {

// A fresh folder below the system's temporary folder, removed with its contents
// at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTING_TEMP_DIR_H_
