/*
 * Splits and rewrites path names as plain text, without touching the disk. The splitting helpers
 * share FileNameStart, which finds the last native separator, and ExtractFileDrive recognises
 * Windows drive letters and UNC prefixes.
 */
#include "platform/PathNames.h"

namespace kdt::platform {
namespace {

std::size_t FileNameStart(std::u16string_view name) {
  const std::size_t separator = name.find_last_of(PathDelimiter);
  // With no separator the whole name is the file name; a trailing separator gives an empty file
  // name.
  return separator == std::u16string_view::npos ? 0 : separator + 1;
}

}  // namespace

std::u16string ToNativeSeparators(std::u16string_view name) {
  std::u16string result(name);
  for (char16_t& c : result) {
    if (IsNameSeparator(c)) c = PathDelimiter;
  }
  return result;
}

std::u16string ExtractFilePath(std::u16string_view name) {
  return std::u16string(name.substr(0, FileNameStart(name)));
}

std::u16string ExtractFileName(std::u16string_view name) {
  return std::u16string(name.substr(FileNameStart(name)));
}

std::u16string ExtractFileExt(std::u16string_view name) {
  const std::u16string_view fileName = name.substr(FileNameStart(name));
  // Searching only the file name keeps a dot in a folder from making an extension;
  // "archive.tar.gz" gives ".gz", dot included.
  const std::size_t dot = fileName.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(dot));
}

std::u16string ExtractFileDrive(std::u16string_view name) {
  const auto isLetter = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  };
  if (name.size() >= 2 && name[1] == u':' && isLetter(name[0])) {
    return std::u16string(name.substr(0, 2));
  }
  if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
    // \\server\share: up to the separator after the share name.
    const std::size_t server = name.find(u'\\', 2);
    // No separator after the server, or an empty server name (a third backslash), gives no drive.
    if (server == std::u16string_view::npos || server == 2) return {};
    const std::size_t share = name.find(u'\\', server + 1);
    // With no separator after the share, npos takes the rest of the name.
    return std::u16string(name.substr(0, share));
  }
  return {};
}

}  // namespace kdt::platform
