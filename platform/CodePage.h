#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kdt::platform {

// The single-byte code pages the engine knows, byte-exact as Windows has them.
enum class CodePage : std::uint16_t { Cp866 = 866, Cp1251 = 1251 };

// The engine-wide "system" OEM and ANSI code pages; 866 and 1251 by default,
// since the updater's users run Russian Windows.
CodePage OemCodePage();
CodePage AnsiCodePage();
void SetSystemCodePages(CodePage oem, CodePage ansi);

// One byte of the given code page as UTF-16 (every byte maps to one unit).
char16_t DecodeByte(CodePage page, std::uint8_t byte);
std::u16string DecodeBytes(CodePage page, std::string_view bytes);
// UTF-16 to the code page with the best-fit mapping Windows applies; a unit
// that has no fit becomes '?'.
std::string EncodeText(CodePage page, std::u16string_view text);

// The Windows OemToCharA conversion between the system code pages: byte for
// byte, so the length never changes.
std::string OemToAnsi(std::string_view bytes);
std::u16string AnsiToUtf16(std::string_view bytes);
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace kdt::platform
