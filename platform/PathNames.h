#pragma once

#include <string>
#include <string_view>

namespace kdt::platform {

// The separator of names on disk and in every event parameter.
#ifdef _WIN32
inline constexpr char16_t PathDelimiter = u'\\';
#else
inline constexpr char16_t PathDelimiter = u'/';
#endif

// Archives separate with "/", but a stored "\" separates too.
inline bool IsNameSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

// Every "/" and "\" becomes the native separator.
std::u16string ToNativeSeparators(std::u16string_view name);

// The parts of a name on disk, split at the native separator: the folder with
// its trailing separator, the file name, and the extension from its last dot.
std::u16string ExtractFilePath(std::u16string_view name);
std::u16string ExtractFileName(std::u16string_view name);
std::u16string ExtractFileExt(std::u16string_view name);
// "X:" or "\\server\share" at the start of a Windows name; empty otherwise.
std::u16string ExtractFileDrive(std::u16string_view name);

}  // namespace kdt::platform
