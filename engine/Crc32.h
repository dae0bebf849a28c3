#pragma once

#include <cstddef>
#include <cstdint>

namespace kdt {

// The ZIP CRC-32 carried over a run of bytes, as zlib's crc32() counts it
// (start from 0): through ISA-L's folding code when the build has it.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace kdt
