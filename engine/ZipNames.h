#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/ZipRecords.h"

// How the stored bytes of an item name become its wide name: the OEM step,
// then decoding, then the Unicode name field's override.
namespace kdt {

// The name of a central directory entry. The OEM step runs when oemFileNames
// is set and the flags lack the UTF-8 bit; the bytes are then decoded as UTF-8
// when they hold a byte of 0x80 or above and are well-formed, else with the
// ANSI code page. The last Unicode name block that parses wins over both.
std::u16string DecodeCentralName(std::string_view storedBytes, std::uint16_t flags,
                                 bool oemFileNames,
                                 std::span<const TZAExtraFieldDataBlock> extraBlocks);

// The name of an item rebuilt from its local header: as above, but the bytes
// up to the first zero byte are always decoded with the ANSI code page.
std::u16string DecodeRebuiltName(std::string_view storedBytes, std::uint16_t flags,
                                 bool oemFileNames,
                                 std::span<const TZAExtraFieldDataBlock> extraBlocks);

// The name a single block carries, when it is a Unicode name block that parses.
std::optional<std::u16string> UnicodeNameOf(const TZAExtraFieldDataBlock& block);

}  // namespace kdt
