/*
 * Turns an archive item name into a relative path that cannot leave the destination folder. It
 * splits on either separator, keeps only real segments and joins them with the native delimiter;
 * IsFullPath separately decides whether a name stands for its own place on disk.
 */
#include "engine/ExtractPath.h"

#include <algorithm>

#include "platform/PathNames.h"

namespace kdt {

std::u16string ConfineItemName(std::u16string_view name) {
  std::u16string confined;
  bool first = true;
  std::size_t start = 0;
  // The bound is <=, so the text after the last separator, or the whole name when it has none, is
  // also taken; that pass sets start to size + 1 and ends the loop.
  while (start <= name.size()) {
    const auto separator = std::find_if(name.begin() + static_cast<std::ptrdiff_t>(start),
                                        name.end(), platform::IsNameSeparator);
    const auto end = static_cast<std::size_t>(separator - name.begin());
    std::u16string segment(name.substr(start, end - start));
    start = end + 1;
    if (segment.empty() || segment == u"." || segment == u"..") continue;
    // Only the first kept segment can be a drive: skipped ".", ".." and empty segments leave first
    // set, so "../C:/a\b:c" becomes "a", "b_c".
    const bool drive =
        first && segment.size() == 2 && platform::ExtractFileDrive(segment) == segment;
    first = false;
    if (drive) continue;
    std::replace(segment.begin(), segment.end(), u':', u'_');
    if (!confined.empty()) confined += platform::PathDelimiter;
    confined += segment;
  }
  if (!confined.empty() && !name.empty() && platform::IsNameSeparator(name.back())) {
    confined += platform::PathDelimiter;
  }
  return confined;
}

bool IsFullPath(std::u16string_view name) {
#ifdef _WIN32
  return name.find(u':') != std::u16string_view::npos ||
         name.find(u"\\\\") != std::u16string_view::npos;
#else
  return !name.empty() && name.front() == u'/';
#endif
}

}  // namespace kdt
