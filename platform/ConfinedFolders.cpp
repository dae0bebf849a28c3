/*
 * Creates a folder path below a base one component at a time, checking after each mkdir with lstat
 * that the component is a real folder rather than a link or file.
 */
#include "platform/ConfinedFolders.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/PathNames.h"

namespace kdt::platform {
namespace {

// lstat does not follow a final link, so a link, even one to a folder, fails this test.
bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool ForceDirectoriesBelow(const std::u16string& base, std::u16string_view relative) {
  if (!ForceDirectories(base)) return false;
  std::u16string folder = base;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find(PathDelimiter, start);
    if (end == std::u16string_view::npos) end = relative.size();
    // Empty components from doubled, leading or trailing delimiters are skipped.
    if (end > start) {
      if (!folder.empty() && folder.back() != PathDelimiter) folder += PathDelimiter;
      folder += relative.substr(start, end - start);
      const auto native = ToSystemPath(folder);
      if (!native) return false;
      // EEXIST is accepted because the next line checks what the existing entry is.
      if (::mkdir(native->c_str(), 0777) != 0 && errno != EEXIST) return false;
      if (!IsRealFolder(*native)) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace kdt::platform
