/*
 * Pins down the zip record readers: each fixed-size reader takes its fields little-endian at their
 * offsets and stops after exactly Size bytes. It also checks that the named signatures match their
 * bytes on disk and that a record cut short by the stream end throws EReadError. Further tests
 * cover how SkipFileHeader, SplitExtraField, ParseZip64ExtendedInfo, the AES extra-field helpers
 * and TUnicodeExtendedInfo::Parse treat well-formed and malformed data. IotaStream feeds the
 * offset tests. RecordRows is a single table shared by the signature and short-read tests, and
 * each of its rows carries a lambda that runs one reader and returns the signature it read.
 */
#include "engine/ZipRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/MemoryStream.h"

namespace kdt::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream holding bytes 00 01 02 ... so that every field's expected value
// spells its offset; one byte more than the record, to show the read stops.
class IotaStream : public platform::TMemoryStream {
 public:
  explicit IotaStream(std::size_t recordSize) {
    Bytes bytes(recordSize + 1);
    // iota counts in uint8_t. The largest record here is 56 bytes, so every byte value still
    // equals its offset.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    WriteBuffer(bytes.data(), bytes.size());
    // WriteBuffer leaves the position at the end, so the stream is rewound for the reader.
    SetPosition(0);
  }
};

TEST(ZipRecordsTest, LocalFileHeaderFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZipFileHeader::Size);
  const TZAZipFileHeader h = ReadFileHeader(stream);
  // Thirty is the local header's fixed size. Because the stream holds 31 bytes, a reader that went
  // one byte too far would end at 31.
  EXPECT_EQ(stream.Position(), 30);
  // Bytes 00 01 02 03 read little-endian give 0x03020100. Every field follows the same rule, so
  // the 16-bit field at offset 4 reads 0x0504.
  EXPECT_EQ(h.Signature, 0x03020100u);
  EXPECT_EQ(h.VersionNeeded, 0x0504);
  EXPECT_EQ(h.Flags, 0x0706);
  EXPECT_EQ(h.CompressionMethod, 0x0908);
  EXPECT_EQ(h.LastModTime, 0x0B0A);
  EXPECT_EQ(h.LastModDate, 0x0D0C);
  // The CRC starts at offset 14: four signature bytes, then five 16-bit fields.
  EXPECT_EQ(h.Crc32, 0x11100F0Eu);
  EXPECT_EQ(h.CompressedSize, 0x15141312u);
  EXPECT_EQ(h.UncompressedSize, 0x19181716u);
  // The name and extra lengths sit at offsets 26 and 28, the bytes the skip test below patches.
  EXPECT_EQ(h.FileNameLength, 0x1B1A);
  EXPECT_EQ(h.ExtraFieldLength, 0x1D1C);
}

// The signature bytes here are 00 01 02 03: the parser takes them as they are.
TEST(ZipRecordsTest, CentralDirFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZipCentralDir::Size);
  const TZAZipCentralDir h = ReadCentralDir(stream);
  // Forty-six is the central header's fixed size; the variable-length name, extra and comment are
  // not read.
  EXPECT_EQ(stream.Position(), 46);
  EXPECT_EQ(h.Signature, 0x03020100u);
  EXPECT_EQ(h.VersionMadeBy, 0x0504);
  EXPECT_EQ(h.VersionNeeded, 0x0706);
  EXPECT_EQ(h.Flags, 0x0908);
  EXPECT_EQ(h.CompressionMethod, 0x0B0A);
  EXPECT_EQ(h.LastModTime, 0x0D0C);
  EXPECT_EQ(h.LastModDate, 0x0F0E);
  EXPECT_EQ(h.Crc32, 0x13121110u);
  EXPECT_EQ(h.CompressedSize, 0x17161514u);
  EXPECT_EQ(h.UncompressedSize, 0x1B1A1918u);
  EXPECT_EQ(h.FileNameLength, 0x1D1C);
  EXPECT_EQ(h.ExtraFieldLength, 0x1F1E);
  EXPECT_EQ(h.FileCommentLength, 0x2120);
  EXPECT_EQ(h.DiskNumberStart, 0x2322);
  EXPECT_EQ(h.InternalAttributes, 0x2524);
  // The external attributes take bytes 38 to 41, and the local header offset takes the last four,
  // 42 to 45.
  EXPECT_EQ(h.ExternalAttributes, 0x29282726u);
  EXPECT_EQ(h.LocalHeaderOffset, 0x2D2C2B2Au);
}

TEST(ZipRecordsTest, CentralDirEndFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZipCentralDirEnd::Size);
  const TZAZipCentralDirEnd e = ReadCentralDirEnd(stream);
  EXPECT_EQ(stream.Position(), 22);
  EXPECT_EQ(e.Signature, 0x03020100u);
  EXPECT_EQ(e.DiskNumber, 0x0504);
  EXPECT_EQ(e.CentralDirStartDisk, 0x0706);
  EXPECT_EQ(e.EntriesOnDisk, 0x0908);
  EXPECT_EQ(e.TotalEntries, 0x0B0A);
  // Four 16-bit counts follow the signature, so the directory size starts at offset 12.
  EXPECT_EQ(e.CentralDirSize, 0x0F0E0D0Cu);
  EXPECT_EQ(e.CentralDirOffset, 0x13121110u);
  EXPECT_EQ(e.CommentLength, 0x1514);
}

TEST(ZipRecordsTest, Zip64LocatorFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZip64CentralDirEndLocator::Size);
  const TZAZip64CentralDirEndLocator l = ReadZip64Locator(stream);
  EXPECT_EQ(stream.Position(), 20);
  EXPECT_EQ(l.Signature, 0x03020100u);
  EXPECT_EQ(l.Zip64EndDisk, 0x07060504u);
  // The 64-bit offset is read from bytes 8 to 15.
  EXPECT_EQ(l.Zip64EndOffset, 0x0F0E0D0C0B0A0908u);
  EXPECT_EQ(l.TotalDisks, 0x13121110u);
}

TEST(ZipRecordsTest, Zip64CentralDirEndFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZip64CentralDirEnd::Size);
  const TZAZip64CentralDirEnd e = ReadZip64CentralDirEnd(stream);
  EXPECT_EQ(stream.Position(), 56);
  EXPECT_EQ(e.Signature, 0x03020100u);
  // RecordSize is 64-bit at offset 4, which pushes the two version fields to offsets 12 and 14.
  EXPECT_EQ(e.RecordSize, 0x0B0A090807060504u);
  EXPECT_EQ(e.VersionMadeBy, 0x0D0C);
  EXPECT_EQ(e.VersionNeeded, 0x0F0E);
  EXPECT_EQ(e.DiskNumber, 0x13121110u);
  EXPECT_EQ(e.CentralDirStartDisk, 0x17161514u);
  // Both entry counts are 64-bit here, unlike the 16-bit counts of the classic end record.
  EXPECT_EQ(e.EntriesOnDisk, 0x1F1E1D1C1B1A1918u);
  EXPECT_EQ(e.TotalEntries, 0x2726252423222120u);
  EXPECT_EQ(e.CentralDirSize, 0x2F2E2D2C2B2A2928u);
  EXPECT_EQ(e.CentralDirOffset, 0x3736353433323130u);
}

TEST(ZipRecordsTest, DataDescriptorFieldsSitAtTheirOffsets) {
  IotaStream stream(TZAZipDataDescriptor::Size);
  const TZAZipDataDescriptor d = ReadDataDescriptor(stream);
  // Sixteen bytes, signature included.
  EXPECT_EQ(stream.Position(), 16);
  EXPECT_EQ(d.Signature, 0x03020100u);
  EXPECT_EQ(d.Crc32, 0x07060504u);
  EXPECT_EQ(d.CompressedSize, 0x0B0A0908u);
  EXPECT_EQ(d.UncompressedSize, 0x0F0E0D0Cu);
}

// signatureOnDisk is the four leading bytes. readSignature runs one reader on the stream and
// returns the Signature field it read.
struct RecordRow {
  const char* record;
  std::size_t size;
  Bytes signatureOnDisk;
  std::uint32_t signature;
  std::function<std::uint32_t(platform::TStream&)> readSignature;
};

// A function-local static, so both table tests share one table that is built on first use. In the
// SkipFileHeader row, the expected tail of 40 reaches past a record whose name and extra lengths
// are read as 0.
const std::vector<RecordRow>& RecordRows() {
  // clang-format off
  static const std::vector<RecordRow> rows = {
      {"local file header", TZAZipFileHeader::Size, {0x50, 0x4B, 0x03, 0x04},
       Signature::LocalFileHeader, [](auto& s) { return ReadFileHeader(s).Signature; }},
      {"local file header read with its expected name", TZAZipFileHeader::Size,
       {0x50, 0x4B, 0x03, 0x04}, Signature::LocalFileHeader,
       [](auto& s) { return SkipFileHeader(s, 40).Signature; }},
      {"central directory header", TZAZipCentralDir::Size, {0x50, 0x4B, 0x01, 0x02},
       Signature::CentralDir, [](auto& s) { return ReadCentralDir(s).Signature; }},
      {"end of central directory", TZAZipCentralDirEnd::Size, {0x50, 0x4B, 0x05, 0x06},
       Signature::CentralDirEnd, [](auto& s) { return ReadCentralDirEnd(s).Signature; }},
      {"Zip64 locator", TZAZip64CentralDirEndLocator::Size, {0x50, 0x4B, 0x06, 0x07},
       Signature::Zip64CentralDirEndLocator, [](auto& s) { return ReadZip64Locator(s).Signature; }},
      {"Zip64 end record", TZAZip64CentralDirEnd::Size, {0x50, 0x4B, 0x06, 0x06},
       Signature::Zip64CentralDirEnd, [](auto& s) { return ReadZip64CentralDirEnd(s).Signature; }},
      {"data descriptor", TZAZipDataDescriptor::Size, {0x50, 0x4B, 0x07, 0x08},
       Signature::DataDescriptor, [](auto& s) { return ReadDataDescriptor(s).Signature; }},
  };
  // clang-format on
  return rows;
}

TEST(ZipRecordsTest, NamedSignaturesMatchTheBytesOnDisk) {
  for (const RecordRow& row : RecordRows()) {
    SCOPED_TRACE(row.record);
    // Only the first four bytes are set; resize zero-fills the rest of the record, so every length
    // field reads 0.
    Bytes bytes = row.signatureOnDisk;
    bytes.resize(row.size);
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    EXPECT_EQ(row.readSignature(stream), row.signature);
  }
}

TEST(ZipRecordsTest, ARecordCutShortByTheStreamEndIsAReadError) {
  for (const RecordRow& row : RecordRows()) {
    SCOPED_TRACE(row.record);
    // One byte short of the record, so the fixed-size read runs out on its final byte and must
    // throw rather than return a partial record.
    const Bytes bytes(row.size - 1, 0x50);
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    EXPECT_THROW(row.readSignature(stream), platform::EReadError);
  }
}

// expectedTail is the value passed to SkipFileHeader as its second argument; cutAfter truncates
// the written bytes.
struct SkipRow {
  const char* sentence;
  std::uint16_t nameLength;
  std::uint16_t extraLength;
  std::size_t expectedTail;
  std::size_t cutAfter;  // bytes of the stream; 0 for all of it
};

// In the second row the expected tail is 7 + 9 = 16. The rows that follow keep 16 while the local
// extra length varies, and the fifth row asks for 900 = 300 + 600. The last row cuts the stream at
// 35 bytes, 5 bytes into a 20-byte name, and still expects the position 3 + 30 + 20 that the
// header's own lengths give.
TEST(ZipRecordsTest, SkippingALocalHeaderLeavesTheStreamAtItsDataWhateverTheHint) {
  const std::vector<SkipRow> rows = {
      {"no hint", 7, 9, 0, 0},
      {"the hint the central directory gives", 7, 9, 16, 0},
      {"a local extra field longer than the central one", 7, 40, 16, 0},
      {"a local extra field shorter than the central one", 7, 0, 16, 0},
      {"a hint past what one read takes", 300, 600, 900, 0},
      {"a stream that ends inside the name", 20, 0, 20, 35},
  };
  for (const SkipRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Header, name and extra are filled with 'n'. The signature and the two lengths are patched in
    // low byte first, and DATA is appended as the entry's data.
    Bytes bytes(TZAZipFileHeader::Size + row.nameLength + row.extraLength, 'n');
    bytes[0] = 0x50;
    bytes[1] = 0x4B;
    bytes[2] = 0x03;
    bytes[3] = 0x04;
    bytes[26] = static_cast<std::uint8_t>(row.nameLength);
    bytes[27] = static_cast<std::uint8_t>(row.nameLength >> 8);
    bytes[28] = static_cast<std::uint8_t>(row.extraLength);
    bytes[29] = static_cast<std::uint8_t>(row.extraLength >> 8);
    for (const char c : std::string("DATA")) bytes.push_back(static_cast<std::uint8_t>(c));
    if (row.cutAfter != 0) bytes.resize(row.cutAfter);
    platform::TMemoryStream stream;
    // Three leading bytes put the header at offset 3. A position counted from the stream start
    // instead of from the header's start would therefore be off by 3.
    stream.WriteBuffer(bytes.data(), 3);  // the header starts behind other bytes
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(3);

    const TZAZipFileHeader header = SkipFileHeader(stream, row.expectedTail);
    EXPECT_EQ(header.FileNameLength, row.nameLength);
    EXPECT_EQ(header.ExtraFieldLength, row.extraLength);
    // The final position follows the lengths stored in the header, whatever value was passed as
    // the expected tail.
    EXPECT_EQ(stream.Position(),
              3 + std::int64_t{TZAZipFileHeader::Size} + row.nameLength + row.extraLength);
    // A cut stream has no data bytes left to read back.
    if (row.cutAfter == 0) {
      char data[4] = {};
      stream.ReadBuffer(data, 4);
      EXPECT_EQ(std::string(data, 4), "DATA");
    }
  }
}

struct SplitRow {
  const char* sentence;
  Bytes extraField;
  std::vector<TZAExtraFieldDataBlock> blocks;
};

// Each block header is a 16-bit ID and a 16-bit size, low byte first, so 01 00 02 00 gives ID 1
// with two data bytes. In the last row, the three bytes 0B 00 00 left after the first block are
// fewer than a 4-byte header and yield no block.
TEST(ZipRecordsTest, SplitExtraField) {
  const std::vector<SplitRow> rows = {
      {"blocks come out in order, an empty one included",
       {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x01, 0x99, 0x00, 0x00, 0x4E, 0x55, 0x01, 0x00, 0xCC},
       {{0x0001, {0xAA, 0xBB}}, {0x9901, {}}, {0x554E, {0xCC}}}},
      {"a block announcing 100 bytes with 10 left keeps the 10",
       {0x34, 0x12, 0x02, 0x00, 0xAA, 0xBB, 0x0A, 0x00, 0x64, 0x00, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {{0x1234, {0xAA, 0xBB}}, {0x000A, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
      {"a block header with nothing behind it gives an empty block",
       {0x0A, 0x00, 0x05, 0x00},
       {{0x000A, {}}}},
      {"a tail shorter than a block header is dropped",
       {0x0A, 0x00, 0x01, 0x00, 0xAA, 0x0B, 0x00, 0x00},
       {{0x000A, {0xAA}}}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(SplitExtraField(row.extraField), row.blocks);
  }
}

struct Zip64Row {
  const char* sentence;
  TZAZipCentralDir header;
  Bytes data;
  TZAZip64ExtendedInfo expected;
};

// Only fields that the central header marks take a value, in the order uncompressed size,
// compressed size, offset, disk start. Each value is read where the previous one ended. In the
// last row the marked uncompressed size needs 8 bytes but only 4 remain, so it is skipped, and the
// disk start reads 41 42 from position 0 as 0x4241.
TEST(ZipRecordsTest, ParseZip64ExtendedInfo) {
  // Four bytes are given for the disk start, but only the low two are read.
  const Bytes all = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,  // uncompressed
                     0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,  // compressed
                     0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,  // offset
                     0x41, 0x42, 0x43, 0x44};                         // disk start
  const Bytes eight = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
  const std::vector<Zip64Row> rows = {
      {"only the compressed size is marked, so the only value is the compressed size",
       {.CompressedSize = Marker32},
       eight,
       {.CompressedSize64 = 0x2827262524232221}},
      {"all four are marked, and of the disk start only the low 16 bits are read",
       {.CompressedSize = Marker32,
        .UncompressedSize = Marker32,
        .DiskNumberStart = Marker16,
        .LocalHeaderOffset = Marker32},
       all,
       {0x1817161514131211, 0x2827262524232221, 0x3837363534333231, 0x4241}},
      {"unmarked fields take nothing even when the data is there",
       {.CompressedSize = 0xFFFFFFFE, .UncompressedSize = 1, .LocalHeaderOffset = 2},
       all,
       {}},
      {"a marked value that no longer fits is skipped without moving the cursor",
       {.UncompressedSize = Marker32, .DiskNumberStart = Marker16},
       {0x41, 0x42, 0x43, 0x44},
       {.DiskStart32 = 0x4241}},
  };
  for (const Zip64Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(ParseZip64ExtendedInfo(row.data, row.header), row.expected);
  }
}

TEST(ZipRecordsTest, AesFieldKeepsTheMethodWhateverTheStrength) {
  // Version 2 comes first, low byte first, then vendor bytes A and E, strength 4, and method
  // 0x0108 low byte first: 7 bytes in all.
  const Bytes data = {0x02, 0x00, 0x41, 0x45, 0x04, 0x08, 0x01};
  const auto field = ParseAesExtraField(data);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->VendorVersion, 2);
  EXPECT_EQ(field->VendorId, TZAAESencryptionExtraField::VendorIdAE);
  EXPECT_EQ(field->Strength, 4);
  EXPECT_EQ(field->CompressionMethod, 0x0108);

  // Six bytes lack the method's high byte, so no field is returned.
  EXPECT_FALSE(ParseAesExtraField(std::span(data).first(6)).has_value());
}

TEST(ZipRecordsTest, AesFieldIsWrittenAsVersionAEStrengthMethod) {
  // The same 7-byte layout that the parse test reads, this time with strength 3.
  EXPECT_EQ(MakeAesExtraFieldData(2, 3, 0x0108), (Bytes{0x02, 0x00, 0x41, 0x45, 0x03, 0x08, 0x01}));
}

struct UnicodeRow {
  const char* sentence;
  Bytes data;
  bool parses;
  std::u16string name;
};

// Parse needs 8 + 2n bytes for a count of n. In the last row, n = 0x80000000 makes 2n equal to
// 2^32, which is 0 in 32 bits, so a 32-bit sum would demand only 8 of the 10 bytes. The row
// expects a refusal instead.
TEST(ZipRecordsTest, UnicodeExtendedInfoParse) {
  // clang-format off
  const std::vector<UnicodeRow> rows = {
      {"a well-formed field gives its name",
       {'N', 'U', 'C', 'X', 2, 0, 0, 0, 0x2F, 0x04, '1', 0}, true, u"\u042F1"},
      {"bytes past the announced name are not part of it",
       {'N', 'U', 'C', 'X', 1, 0, 0, 0, 'a', 0, 'b', 0}, true, u"a"},
      {"a count of zero gives an empty name",
       {'N', 'U', 'C', 'X', 0, 0, 0, 0}, true, u""},
      {"a wrong signature is refused",
       {'N', 'U', 'C', 'Y', 1, 0, 0, 0, 'a', 0}, false, u""},
      {"data shorter than 8 + 2n is refused",
       {'N', 'U', 'C', 'X', 2, 0, 0, 0, 'a', 0, 'b'}, false, u""},
      {"a field cut inside its count is refused",
       {'N', 'U', 'C', 'X', 1, 0, 0}, false, u""},
      {"a count whose byte length wraps 32 bits is refused",
       {'N', 'U', 'C', 'X', 0x00, 0x00, 0x00, 0x80, 'a', 0}, false, u""},
  };
  // clang-format on
  for (const UnicodeRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // The signature and name start with stale values, so the checks show that Parse overwrites
    // both on success and resets them to 0 and empty on refusal.
    TUnicodeExtendedInfo info;
    info.UnicodeSignature = 1;
    info.UnicodeName = u"left from before";
    EXPECT_EQ(info.Parse(row.data), row.parses);
    EXPECT_EQ(info.UnicodeSignature, row.parses ? TUnicodeExtendedInfo::Signature : 0u);
    EXPECT_EQ(info.UnicodeName, row.name);
  }
}

}  // namespace
}  // namespace kdt::test
