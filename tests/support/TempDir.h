#pragma once

#include <filesystem>
#include <string>

namespace kdt::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& Path() const { return path_; }
  // A path inside the folder, as the wide name the engine takes.
  std::u16string Wide(const std::string& relative = {}) const;

private:
  std::filesystem::path path_;
};

}  // namespace kdt::test
