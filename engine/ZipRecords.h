#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Stream.h"

// ZIP on-disk records (APPNOTE 4.3). Fixed parts are read as one block and
// parsed through a bounds-checked little-endian reader.
namespace kdt {

namespace Signature {
inline constexpr std::uint32_t LocalFileHeader = 0x04034B50;
inline constexpr std::uint32_t CentralDir = 0x02014B50;
inline constexpr std::uint32_t CentralDirEnd = 0x06054B50;
inline constexpr std::uint32_t Zip64CentralDirEnd = 0x06064B50;
inline constexpr std::uint32_t Zip64CentralDirEndLocator = 0x07064B50;
inline constexpr std::uint32_t DataDescriptor = 0x08074B50;
}  // namespace Signature

// Values meaning "the true value is in the Zip64 structures".
inline constexpr std::uint32_t Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t Marker16 = 0xFFFF;

namespace GeneralFlag {
inline constexpr std::uint16_t Encrypted = 0x0001;
inline constexpr std::uint16_t DataDescriptor = 0x0008;
inline constexpr std::uint16_t Utf8Name = 0x0800;
}  // namespace GeneralFlag

// Version-needed values at and above this are the engine's own marker of an
// alternative format; only items below it have their AES field interpreted.
inline constexpr std::uint16_t AlternativeFormatVersion = 0x4114;

namespace ExtraHeaderId {
inline constexpr std::uint16_t Zip64 = 0x0001;
inline constexpr std::uint16_t UnicodeName = 0x554E;
inline constexpr std::uint16_t Aes = 0x9901;
}  // namespace ExtraHeaderId
inline constexpr std::uint16_t AesExtraFieldHeaderID = ExtraHeaderId::Aes;

struct TZAZipFileHeader {
  static constexpr std::size_t Size = 30;

  std::uint32_t Signature = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t CompressionMethod = 0;
  std::uint16_t LastModTime = 0;
  std::uint16_t LastModDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t FileNameLength = 0;
  std::uint16_t ExtraFieldLength = 0;
};

struct TZAZipCentralDir {
  static constexpr std::size_t Size = 46;

  std::uint32_t Signature = 0;
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t CompressionMethod = 0;
  std::uint16_t LastModTime = 0;
  std::uint16_t LastModDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t FileNameLength = 0;
  std::uint16_t ExtraFieldLength = 0;
  std::uint16_t FileCommentLength = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint32_t LocalHeaderOffset = 0;
};

struct TZAZipCentralDirEnd {
  static constexpr std::size_t Size = 22;

  std::uint32_t Signature = 0;
  std::uint16_t DiskNumber = 0;
  std::uint16_t CentralDirStartDisk = 0;
  std::uint16_t EntriesOnDisk = 0;
  std::uint16_t TotalEntries = 0;
  std::uint32_t CentralDirSize = 0;
  std::uint32_t CentralDirOffset = 0;
  std::uint16_t CommentLength = 0;
};

struct TZAZip64CentralDirEndLocator {
  static constexpr std::size_t Size = 20;

  std::uint32_t Signature = 0;
  std::uint32_t Zip64EndDisk = 0;
  std::uint64_t Zip64EndOffset = 0;
  std::uint32_t TotalDisks = 0;
};

struct TZAZip64CentralDirEnd {
  static constexpr std::size_t Size = 56;

  std::uint32_t Signature = 0;
  std::uint64_t RecordSize = 0;
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint32_t DiskNumber = 0;
  std::uint32_t CentralDirStartDisk = 0;
  std::uint64_t EntriesOnDisk = 0;
  std::uint64_t TotalEntries = 0;
  std::uint64_t CentralDirSize = 0;
  std::uint64_t CentralDirOffset = 0;
};

struct TZAZipDataDescriptor {
  static constexpr std::size_t Size = 16;

  std::uint32_t Signature = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
};

// Each record parses from exactly its Size bytes, or is read from a stream
// (a short read throws the platform's EReadError).
TZAZipFileHeader ParseFileHeader(std::span<const std::uint8_t, TZAZipFileHeader::Size> bytes);
TZAZipCentralDir ParseCentralDir(std::span<const std::uint8_t, TZAZipCentralDir::Size> bytes);
TZAZipCentralDirEnd ParseCentralDirEnd(
    std::span<const std::uint8_t, TZAZipCentralDirEnd::Size> bytes);
TZAZip64CentralDirEndLocator ParseZip64Locator(
    std::span<const std::uint8_t, TZAZip64CentralDirEndLocator::Size> bytes);
TZAZip64CentralDirEnd ParseZip64CentralDirEnd(
    std::span<const std::uint8_t, TZAZip64CentralDirEnd::Size> bytes);
TZAZipDataDescriptor ParseDataDescriptor(
    std::span<const std::uint8_t, TZAZipDataDescriptor::Size> bytes);

TZAZipFileHeader ReadFileHeader(platform::TStream& stream);
// Reads a local header and leaves the stream at the item's data, past its name
// and extra field. expectedTail, their length by the central directory, is
// read along with the header when it is short.
TZAZipFileHeader SkipFileHeader(platform::TStream& stream, std::size_t expectedTail = 0);
TZAZipCentralDir ReadCentralDir(platform::TStream& stream);
TZAZipCentralDirEnd ReadCentralDirEnd(platform::TStream& stream);
TZAZip64CentralDirEndLocator ReadZip64Locator(platform::TStream& stream);
TZAZip64CentralDirEnd ReadZip64CentralDirEnd(platform::TStream& stream);
TZAZipDataDescriptor ReadDataDescriptor(platform::TStream& stream);

// One block of an extra field; the block owns its data.
struct TZAExtraFieldDataBlock {
  std::uint16_t HeaderId = 0;
  std::vector<std::uint8_t> BlockData;

  std::uint16_t DataSize() const { return static_cast<std::uint16_t>(BlockData.size()); }
  bool operator==(const TZAExtraFieldDataBlock&) const = default;
};

// Splits an extra field into its blocks, in order. A block whose announced
// size runs past the end keeps only the bytes that are there.
std::vector<TZAExtraFieldDataBlock> SplitExtraField(std::span<const std::uint8_t> bytes);

struct TZAZip64ExtendedInfo {
  std::uint64_t UncompressedSize64 = 0;
  std::uint64_t CompressedSize64 = 0;
  std::uint64_t LocalHeaderOffset64 = 0;
  std::uint32_t DiskStart32 = 0;

  bool operator==(const TZAZip64ExtendedInfo&) const = default;
};

// Reads the values whose header field holds a marker, in the order of the
// format, as far as the data reaches.
TZAZip64ExtendedInfo ParseZip64ExtendedInfo(std::span<const std::uint8_t> data,
                                            const TZAZipCentralDir& header);

struct TZAAESencryptionExtraField {
  static constexpr std::size_t Size = 7;
  // The letters "AE" as stored, read as a little-endian value.
  static constexpr std::uint16_t VendorIdAE = 0x4541;

  std::uint16_t VendorVersion = 0;
  std::uint16_t VendorId = 0;
  std::uint8_t Strength = 0;
  std::uint16_t CompressionMethod = 0;
};

// nullopt when the data is shorter than the field.
std::optional<TZAAESencryptionExtraField> ParseAesExtraField(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> MakeAesExtraFieldData(std::uint16_t vendorVersion, std::uint8_t strength,
                                                std::uint16_t compressionMethod);

// The Unicode name field: "NUCX", a count n, then n UTF-16LE code units.
class TUnicodeExtendedInfo {
 public:
  static constexpr std::uint32_t Signature = 0x5843554E;

  // False (and nothing kept) unless the signature matches and all 8 + 2n bytes are there.
  bool Parse(std::span<const std::uint8_t> data);

  std::uint32_t UnicodeSignature = 0;
  std::u16string UnicodeName;
};

}  // namespace kdt
