/*
 * Turns the stored bytes of a ZIP item name into a UTF-16 name. Both public entry points funnel
 * into DecodeName, where the last Unicode name block that parses takes precedence and pure ASCII
 * bytes are widened one byte per unit. Other bytes may first pass through the OEM-to-ANSI
 * conversion, then decode as UTF-8 when allowed and well-formed, otherwise with the ANSI code
 * page. Rebuilt names are cut at the first zero byte and never tried as UTF-8.
 */
#include "engine/ZipNames.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kdt {

namespace {

enum class TNameDecoding { Utf8OrAnsi, AnsiOnly };

bool IsAscii(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Walks from the last block, so a later name overrides an earlier one, and a later block that
// fails to parse falls back to an earlier one that parses.
std::optional<std::u16string> LastUnicodeName(std::span<const TZAExtraFieldDataBlock> extraBlocks) {
  // Iterators rather than a reversed view, which clang's fuzzing build cannot compile.
  for (auto block = extraBlocks.rbegin(); block != extraBlocks.rend(); ++block) {
    if (auto name = UnicodeNameOf(*block)) return name;
  }
  return std::nullopt;
}

std::u16string DecodeName(std::string_view bytes, std::uint16_t flags, bool oemFileNames,
                          std::span<const TZAExtraFieldDataBlock> extraBlocks,
                          TNameDecoding decoding) {
  if (auto unicodeName = LastUnicodeName(extraBlocks)) return std::move(*unicodeName);
  // Both code pages agree with ASCII below 0x80, so neither the OEM step nor
  // the choice of decoder can change such a name.
  if (IsAscii(bytes)) return std::u16string(bytes.begin(), bytes.end());

  // Owns the converted bytes, because bytes is a view that must stay valid after it is repointed
  // below.
  std::string ansiBytes;
  if (oemFileNames && (flags & GeneralFlag::Utf8Name) == 0) {
    ansiBytes = platform::OemToAnsi(bytes);
    bytes = ansiBytes;
  }
  if (decoding == TNameDecoding::Utf8OrAnsi && platform::IsWellFormedUtf8(bytes)) {
    return platform::Utf8ToUtf16(bytes);
  }
  return platform::AnsiToUtf16(bytes);
}

}  // namespace

std::optional<std::u16string> UnicodeNameOf(const TZAExtraFieldDataBlock& block) {
  if (block.HeaderId != ExtraHeaderId::UnicodeName) return std::nullopt;
  TUnicodeExtendedInfo info;
  if (!info.Parse(block.BlockData)) return std::nullopt;
  return std::move(info.UnicodeName);
}

std::u16string DecodeCentralName(std::string_view storedBytes, std::uint16_t flags,
                                 bool oemFileNames,
                                 std::span<const TZAExtraFieldDataBlock> extraBlocks) {
  return DecodeName(storedBytes, flags, oemFileNames, extraBlocks, TNameDecoding::Utf8OrAnsi);
}

std::u16string DecodeRebuiltName(std::string_view storedBytes, std::uint16_t flags,
                                 bool oemFileNames,
                                 std::span<const TZAExtraFieldDataBlock> extraBlocks) {
  // find gives npos when there is no zero byte, and substr then keeps all the bytes; "ab\0c"
  // becomes "ab".
  const std::string_view upToZero = storedBytes.substr(0, storedBytes.find('\0'));
  return DecodeName(upToZero, flags, oemFileNames, extraBlocks, TNameDecoding::AnsiOnly);
}

}  // namespace kdt
