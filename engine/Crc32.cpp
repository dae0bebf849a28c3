/*
 * Carries a CRC-32 over a run of bytes, either with one ISA-L call or through zlib in pieces.
 */
#include "engine/Crc32.h"

#ifdef KDT_WITH_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>

#include <algorithm>
#include <limits>
#endif

namespace kdt {

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
#ifdef KDT_WITH_ISAL
  return crc32_gzip_refl(crc, bytes, count);
#else
  while (count > 0) {
    // zlib's crc32 takes a uInt length, so larger counts are fed in pieces of at most its maximum,
    // each carrying on from the last crc.
    const std::size_t step = std::min<std::size_t>(count, std::numeric_limits<uInt>::max());
    crc = static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(step)));
    bytes += step;
    count -= step;
  }
  return crc;
#endif
}

}  // namespace kdt
