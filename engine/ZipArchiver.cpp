/*
 * Builds the ZIP archiver with Zip64 disabled and maps the base compression mode to a method code:
 * 0 gives stored, anything else deflated.
 */
#include "engine/ZipArchiver.h"

namespace kdt {

namespace {
constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodDeflated = 8;
}  // namespace

TZipArchiver::TZipArchiver(std::string name) : TZABaseArchiver(std::move(name)) {
  SetCompMethod();
  SetZip64Mode(zmDisabled);
}

void TZipArchiver::SetCompMethod() {
  SetCompressionMethodCode(CompressionMode() == 0 ? MethodStored : MethodDeflated);
}

}  // namespace kdt
