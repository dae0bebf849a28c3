#pragma once

#include <string>
#include <string_view>

namespace kdt::platform {

// Locale-independent Unicode case mapping, one UTF-16 code unit at a time
// (a unit whose mapping needs more than one unit stays as it is).
char16_t LowerChar(char16_t c);
char16_t UpperChar(char16_t c);
std::u16string LowerCase(std::u16string_view text);
std::u16string UpperCase(std::u16string_view text);

}  // namespace kdt::platform
