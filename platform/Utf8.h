#pragma once

#include <string>
#include <string_view>

namespace kdt::platform {

// Well-formed UTF-8 by lead byte: no overlong forms, nothing above U+10FFFF;
// encoded surrogates (ED A0..BF) are accepted. A sequence cut short by the end
// is not well-formed.
bool IsWellFormedUtf8(std::string_view bytes);

// Malformed parts decode to U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);
// An unpaired surrogate encodes as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kdt::platform
