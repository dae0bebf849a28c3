/*
 * Reads and writes ZIP record layouts. Each ReadX reads exactly the record's Size bytes through
 * ReadRecord and hands them to the matching ParseX, which takes fields in stored order.
 * SkipFileHeader instead reads the header with part of its tail in one go, then seeks. The
 * extra-field helpers accept data shorter than its announced sizes: they read only what is there,
 * leaving missing values at zero or returning failure.
 */
#include "engine/ZipRecords.h"

#include <algorithm>
#include <array>

#include "engine/LittleEndianReader.h"
#include "platform/Exception.h"

namespace kdt {

namespace {

// Brace initialisation evaluates its elements in order, so each record below
// reads its fields in the order they are stored.
template <typename Record, Record (*Parse)(std::span<const std::uint8_t, Record::Size>)>
Record ReadRecord(platform::TStream& stream) {
  std::array<std::uint8_t, Record::Size> bytes{};
  stream.ReadBuffer(bytes.data(), bytes.size());
  return Parse(bytes);
}

constexpr std::size_t ExtraBlockHeaderSize = 4;  // header ID, data size
constexpr std::size_t Zip64ValueSize = 8;
constexpr std::size_t Zip64DiskStartReadSize = 2;  // the low half of the stored 4 bytes

// LowByte and HighByte split a 16-bit value for little-endian output, low byte first: 0x0102 gives
// 0x02, then 0x01.
std::uint8_t LowByte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t HighByte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Widths sum to Size: 4, five 2-byte fields, three 4-byte values, then 2 and 2, making 30. The
// name and extra field are not read.
TZAZipFileHeader ParseFileHeader(std::span<const std::uint8_t, TZAZipFileHeader::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .VersionNeeded = r.U16(),
          .Flags = r.U16(),
          .CompressionMethod = r.U16(),
          .LastModTime = r.U16(),
          .LastModDate = r.U16(),
          .Crc32 = r.U32(),
          .CompressedSize = r.U32(),
          .UncompressedSize = r.U32(),
          .FileNameLength = r.U16(),
          .ExtraFieldLength = r.U16()};
}

// Widths sum to 46: 4, six 2-byte fields, three 4-byte values, five 2-byte fields, then two 4-byte
// values.
TZAZipCentralDir ParseCentralDir(std::span<const std::uint8_t, TZAZipCentralDir::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .VersionMadeBy = r.U16(),
          .VersionNeeded = r.U16(),
          .Flags = r.U16(),
          .CompressionMethod = r.U16(),
          .LastModTime = r.U16(),
          .LastModDate = r.U16(),
          .Crc32 = r.U32(),
          .CompressedSize = r.U32(),
          .UncompressedSize = r.U32(),
          .FileNameLength = r.U16(),
          .ExtraFieldLength = r.U16(),
          .FileCommentLength = r.U16(),
          .DiskNumberStart = r.U16(),
          .InternalAttributes = r.U16(),
          .ExternalAttributes = r.U32(),
          .LocalHeaderOffset = r.U32()};
}

// 4, four 2-byte counts, two 4-byte values and 2 make 22; the comment bytes that follow are not
// read.
TZAZipCentralDirEnd ParseCentralDirEnd(
    std::span<const std::uint8_t, TZAZipCentralDirEnd::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .DiskNumber = r.U16(),
          .CentralDirStartDisk = r.U16(),
          .EntriesOnDisk = r.U16(),
          .TotalEntries = r.U16(),
          .CentralDirSize = r.U32(),
          .CentralDirOffset = r.U32(),
          .CommentLength = r.U16()};
}

TZAZip64CentralDirEndLocator ParseZip64Locator(
    std::span<const std::uint8_t, TZAZip64CentralDirEndLocator::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .Zip64EndDisk = r.U32(),
          .Zip64EndOffset = r.U64(),
          .TotalDisks = r.U32()};
}

TZAZip64CentralDirEnd ParseZip64CentralDirEnd(
    std::span<const std::uint8_t, TZAZip64CentralDirEnd::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .RecordSize = r.U64(),
          .VersionMadeBy = r.U16(),
          .VersionNeeded = r.U16(),
          .DiskNumber = r.U32(),
          .CentralDirStartDisk = r.U32(),
          .EntriesOnDisk = r.U64(),
          .TotalEntries = r.U64(),
          .CentralDirSize = r.U64(),
          .CentralDirOffset = r.U64()};
}

TZAZipDataDescriptor ParseDataDescriptor(
    std::span<const std::uint8_t, TZAZipDataDescriptor::Size> bytes) {
  TLittleEndianReader r(bytes);
  return {.Signature = r.U32(),
          .Crc32 = r.U32(),
          .CompressedSize = r.U32(),
          .UncompressedSize = r.U32()};
}

TZAZipFileHeader ReadFileHeader(platform::TStream& stream) {
  return ReadRecord<TZAZipFileHeader, ParseFileHeader>(stream);
}

TZAZipFileHeader SkipFileHeader(platform::TStream& stream, std::size_t expectedTail) {
  // One read takes the header with the name and extra field the central
  // directory announces; the position is then set to where they really end,
  // which costs a file stream nothing when the two agree.
  constexpr std::size_t MaxExpectedTail = 512;
  std::array<std::uint8_t, TZAZipFileHeader::Size + MaxExpectedTail> bytes{};
  const std::int64_t start = stream.Position();
  // The tail is capped so the buffer has a fixed size; the seek below passes any longer tail.
  const std::size_t wanted = TZAZipFileHeader::Size + std::min(expectedTail, MaxExpectedTail);
  std::size_t got = 0;
  // Read may return fewer bytes than asked, so this repeats until the wanted bytes have arrived or
  // a read returns 0.
  while (got < wanted) {
    const std::size_t done = stream.Read(bytes.data() + got, wanted - got);
    if (done == 0) break;
    got += done;
  }
  // Only a short fixed header is an error; a short tail is not, since nothing below uses the tail
  // bytes.
  if (got < TZAZipFileHeader::Size) throw platform::EReadError();
  const TZAZipFileHeader header =
      ParseFileHeader(std::span(bytes).first<TZAZipFileHeader::Size>());
  // The seek uses the header's own lengths, not expectedTail: with expectedTail 20, up to 50 bytes
  // are read, and a 10-byte name plus a 12-byte extra field leave the stream at start + 52.
  stream.SetPosition(start + std::int64_t{TZAZipFileHeader::Size} + header.FileNameLength +
                     header.ExtraFieldLength);
  return header;
}

TZAZipCentralDir ReadCentralDir(platform::TStream& stream) {
  return ReadRecord<TZAZipCentralDir, ParseCentralDir>(stream);
}

TZAZipCentralDirEnd ReadCentralDirEnd(platform::TStream& stream) {
  return ReadRecord<TZAZipCentralDirEnd, ParseCentralDirEnd>(stream);
}

TZAZip64CentralDirEndLocator ReadZip64Locator(platform::TStream& stream) {
  return ReadRecord<TZAZip64CentralDirEndLocator, ParseZip64Locator>(stream);
}

TZAZip64CentralDirEnd ReadZip64CentralDirEnd(platform::TStream& stream) {
  return ReadRecord<TZAZip64CentralDirEnd, ParseZip64CentralDirEnd>(stream);
}

TZAZipDataDescriptor ReadDataDescriptor(platform::TStream& stream) {
  return ReadRecord<TZAZipDataDescriptor, ParseDataDescriptor>(stream);
}

// Example: 01 00 10 00 followed by 4 bytes gives one block with header ID 1 and those 4 bytes,
// though 16 were announced.
std::vector<TZAExtraFieldDataBlock> SplitExtraField(std::span<const std::uint8_t> bytes) {
  std::vector<TZAExtraFieldDataBlock> blocks;
  TLittleEndianReader r(bytes);
  // A tail too short for a block header is dropped.
  while (r.Remaining() >= ExtraBlockHeaderSize) {
    TZAExtraFieldDataBlock& block = blocks.emplace_back();
    block.HeaderId = r.U16();
    const std::size_t announced = r.U16();
    const auto data = r.Bytes(std::min(announced, r.Remaining()));
    block.BlockData.assign(data.begin(), data.end());
  }
  return blocks;
}

TZAZip64ExtendedInfo ParseZip64ExtendedInfo(std::span<const std::uint8_t> data,
                                            const TZAZipCentralDir& header) {
  TZAZip64ExtendedInfo info;
  TLittleEndianReader r(data);
  // Only a header field holding the marker consumes 8 bytes, so the read position depends on which
  // fields are marked; unmarked values stay 0 rather than taking the header's value.
  const auto takeIfMarked = [&r](std::uint32_t headerField, std::uint64_t& value) {
    if (headerField == Marker32 && r.Remaining() >= Zip64ValueSize) value = r.U64();
  };
  // With only CompressedSize marked, the first 8 bytes become CompressedSize64.
  takeIfMarked(header.UncompressedSize, info.UncompressedSize64);
  takeIfMarked(header.CompressedSize, info.CompressedSize64);
  takeIfMarked(header.LocalHeaderOffset, info.LocalHeaderOffset64);
  if (header.DiskNumberStart == Marker16 && r.Remaining() >= Zip64DiskStartReadSize) {
    info.DiskStart32 = r.U16();
  }
  return info;
}

// Any 7 or more bytes parse; bytes past the seventh are ignored, and VendorId is returned as read,
// not compared with VendorIdAE.
std::optional<TZAAESencryptionExtraField> ParseAesExtraField(std::span<const std::uint8_t> data) {
  if (data.size() < TZAAESencryptionExtraField::Size) return std::nullopt;
  TLittleEndianReader r(data);
  return TZAAESencryptionExtraField{.VendorVersion = r.U16(),
                                    .VendorId = r.U16(),
                                    .Strength = r.U8(),
                                    .CompressionMethod = r.U16()};
}

// The 7 data bytes of the AES block, without the 4-byte block header, in the order
// ParseAesExtraField reads them: vendorVersion 2, strength 3 and method 8 give 02 00 41 45 03 08
// 00.
std::vector<std::uint8_t> MakeAesExtraFieldData(std::uint16_t vendorVersion, std::uint8_t strength,
                                                std::uint16_t compressionMethod) {
  constexpr std::uint16_t vendorId = TZAAESencryptionExtraField::VendorIdAE;
  return {LowByte(vendorVersion),
          HighByte(vendorVersion),
          LowByte(vendorId),
          HighByte(vendorId),
          strength,
          LowByte(compressionMethod),
          HighByte(compressionMethod)};
}

bool TUnicodeExtendedInfo::Parse(std::span<const std::uint8_t> data) {
  // Both members are cleared first, so a failed parse leaves them empty rather than holding a
  // previous name.
  UnicodeSignature = 0;
  UnicodeName.clear();
  TLittleEndianReader r(data);
  const std::uint32_t signature = r.U32();
  // 64-bit, so that a count near 2^32 cannot wrap the byte length.
  const std::uint64_t count = r.U32();
  // Ok() fails on data too short for the two leading values; a count of 3 then needs 6 more bytes.
  if (!r.Ok() || signature != Signature || r.Remaining() < count * 2) return false;
  UnicodeSignature = signature;
  UnicodeName.resize(static_cast<std::size_t>(count));
  for (char16_t& unit : UnicodeName) unit = r.U16();
  return true;
}

}  // namespace kdt
