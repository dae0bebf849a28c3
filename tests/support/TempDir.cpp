/*
 * Creates a unique folder with mkdtemp in the constructor, and deletes it with all its contents in
 * the destructor.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/FileSystem.h"

namespace kdt::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kdt-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the string's writable buffer is passed and then holds
  // the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files behind; make them removable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::Wide(const std::string& relative) const {
  // An empty relative gives the folder itself, because path_ / "" would add a trailing separator.
  return platform::FromNativePath(relative.empty() ? path_.string() : (path_ / relative).string());
}

}  // namespace kdt::test
