/*
 * Builds ZIP archive bytes in memory for tests by appending each record, little-endian, to one
 * string in the order the calls are made. Item writes a local header, its data and an optional
 * data descriptor, and keeps a central header that records where that local header began.
 * CentralDirectory later writes every kept header and notes where the directory starts and how
 * long it is, which EndRecord and Zip64EndRecord read. So CentralDirectory must run after the last
 * Item and before those records are built; Finish and FinishZip64 keep that order, and Central
 * lets a test edit a kept header in between.
 */
#include "tests/support/ZipBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kdt::test {

namespace {

constexpr std::uint16_t Zip64Version = 45;
// The Zip64 record's size field counts the bytes behind itself.
constexpr std::uint64_t Zip64RecordRest = TZAZip64CentralDirEnd::Size - 12;

// Writes the lowest byte first and drops bits beyond width, so Put(out, 0x12345, 2) appends 0x45
// then 0x23.
void Put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t value) {
  Put(out, value, 2);
}
void Put32(std::string& out, std::uint32_t value) {
  Put(out, value, 4);
}
void Put64(std::string& out, std::uint64_t value) {
  Put(out, value, 8);
}

void PutBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out.append(bytes.begin(), bytes.end());
}

// Throws instead of truncating, so a length field can never silently disagree with the bytes
// written after it.
std::uint16_t Length16(std::size_t length) {
  if (length > 0xFFFF) throw std::length_error("field longer than 65535 bytes");
  return static_cast<std::uint16_t>(length);
}

// Any value that reaches Marker32 is written as Marker32 itself, so a field never wraps; the full
// 64-bit directory size and offset appear only in Zip64EndRecord.
std::uint32_t Fit32(std::uint64_t value) {
  return value < Marker32 ? static_cast<std::uint32_t>(value) : Marker32;
}

std::string RawDeflate(std::string_view content) {
  z_stream zs{};
  // Negative window bits make zlib emit a raw deflate stream with no zlib header or trailer.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound sizes the buffer so one Z_FINISH call can finish the stream, and the string is
  // then cut to total_out.
  std::string out(deflateBound(&zs, static_cast<uLong>(content.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // The result is checked only after deflateEnd, so the stream is released even when deflate
  // fails.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Packed data wins over the method, so even a stored item can carry arbitrary bytes; any other
// method without packed data throws.
std::string PackedData(const ZipItem& item) {
  if (item.packed) return *item.packed;
  if (item.method == MethodStored) return item.content;
  if (item.method == MethodDeflated) return RawDeflate(item.content);
  throw std::invalid_argument("method needs packed data");
}

}  // namespace

std::uint32_t Crc32Of(std::string_view bytes) {
  // A starting value of 0 gives the CRC-32 of the bytes alone.
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::vector<std::uint8_t> ExtraBlock(std::uint16_t headerId, const std::vector<std::uint8_t>& data,
                                     std::optional<std::uint16_t> announced) {
  std::string out;
  Put16(out, headerId);
  // Length16 runs even when announced is given, so oversized data throws either way;
  // ExtraBlock(id, 8 bytes, 4) yields 12 bytes whose header claims only 4.
  Put16(out, announced.value_or(Length16(data.size())));
  out.append(data.begin(), data.end());
  return {out.begin(), out.end()};
}

ZipBuilder& ZipBuilder::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

ZipBuilder& ZipBuilder::Fill(std::size_t count, char value) {
  bytes_.append(count, value);
  return *this;
}

ZipBuilder& ZipBuilder::Item(const ZipItem& item) {
  const std::string data = PackedData(item);
  // CRC and uncompressed size always come from content, while the packed size is that of the data
  // actually written.
  const std::uint32_t crc = Crc32Of(item.content);
  const std::uint64_t packedSize = data.size();
  const std::uint64_t size = item.content.size();
  const bool descriptor = (item.flags & GeneralFlag::DataDescriptor) != 0;

  KeptItem& kept = items_.emplace_back();
  // LocalHeaderOffset reads bytes_.size() before the local header is appended, so it points at
  // that header's signature; members not named here keep their defaults.
  kept.header = {.Signature = Signature::CentralDir,
                 .VersionMadeBy = item.versionNeeded,
                 .VersionNeeded = item.versionNeeded,
                 .Flags = item.flags,
                 .CompressionMethod = item.method,
                 .LastModTime = item.time,
                 .LastModDate = item.date,
                 .Crc32 = crc,
                 .CompressedSize = Fit32(packedSize),
                 .UncompressedSize = Fit32(size),
                 .FileNameLength = Length16(item.name.size()),
                 .ExtraFieldLength = Length16(item.centralExtra.size()),
                 .FileCommentLength = Length16(item.comment.size()),
                 .ExternalAttributes = item.externalAttributes,
                 .LocalHeaderOffset = Fit32(bytes_.size())};
  kept.name = item.name;
  kept.extra = item.centralExtra;
  kept.comment = item.comment;

  Put32(bytes_, Signature::LocalFileHeader);
  Put16(bytes_, item.versionNeeded);
  Put16(bytes_, item.flags);
  Put16(bytes_, item.method);
  Put16(bytes_, item.time);
  Put16(bytes_, item.date);
  // With a data descriptor the local header holds zero CRC and sizes, and the real values follow
  // the data; the central header has them in both cases.
  Put32(bytes_, descriptor ? 0 : crc);
  Put32(bytes_, descriptor ? 0 : Fit32(packedSize));
  Put32(bytes_, descriptor ? 0 : Fit32(size));
  Put16(bytes_, Length16(item.name.size()));
  Put16(bytes_, Length16(item.localExtra.size()));
  bytes_ += item.name;
  PutBytes(bytes_, item.localExtra);
  bytes_ += data;
  if (descriptor) {
    Put32(bytes_, Signature::DataDescriptor);
    Put32(bytes_, crc);
    Put32(bytes_, Fit32(packedSize));
    Put32(bytes_, Fit32(size));
  }
  return *this;
}

TZAZipCentralDir& ZipBuilder::Central(std::size_t index) {
  // at throws on a bad index, and a later Item can reallocate items_ and leave the returned
  // reference dangling.
  return items_.at(index).header;
}

ZipBuilder& ZipBuilder::CentralDirectory() {
  // Each call writes every kept header again and moves the offset and size to the newest copy. The
  // length fields are the kept values, so edits through Central are written even when they no
  // longer match the name, extra or comment.
  directoryOffset_ = bytes_.size();
  for (const KeptItem& item : items_) {
    const TZAZipCentralDir& h = item.header;
    Put32(bytes_, h.Signature);
    Put16(bytes_, h.VersionMadeBy);
    Put16(bytes_, h.VersionNeeded);
    Put16(bytes_, h.Flags);
    Put16(bytes_, h.CompressionMethod);
    Put16(bytes_, h.LastModTime);
    Put16(bytes_, h.LastModDate);
    Put32(bytes_, h.Crc32);
    Put32(bytes_, h.CompressedSize);
    Put32(bytes_, h.UncompressedSize);
    Put16(bytes_, h.FileNameLength);
    Put16(bytes_, h.ExtraFieldLength);
    Put16(bytes_, h.FileCommentLength);
    Put16(bytes_, h.DiskNumberStart);
    Put16(bytes_, h.InternalAttributes);
    Put32(bytes_, h.ExternalAttributes);
    Put32(bytes_, h.LocalHeaderOffset);
    bytes_ += item.name;
    PutBytes(bytes_, item.extra);
    bytes_ += item.comment;
  }
  directorySize_ = bytes_.size() - directoryOffset_;
  return *this;
}

TZAZipCentralDirEnd ZipBuilder::EndRecord(std::string_view comment) const {
  // An item count at or above Marker16 is written as Marker16, in both entry fields.
  const auto entries = static_cast<std::uint16_t>(std::min<std::size_t>(items_.size(), Marker16));
  return {.Signature = Signature::CentralDirEnd,
          .EntriesOnDisk = entries,
          .TotalEntries = entries,
          .CentralDirSize = Fit32(directorySize_),
          .CentralDirOffset = Fit32(directoryOffset_),
          .CommentLength = Length16(comment.size())};
}

ZipBuilder& ZipBuilder::End(const TZAZipCentralDirEnd& record, std::string_view comment) {
  // Every field is written as the record holds it; the disk numbers come from the record's
  // defaults because EndRecord does not set them.
  Put32(bytes_, record.Signature);
  Put16(bytes_, record.DiskNumber);
  Put16(bytes_, record.CentralDirStartDisk);
  Put16(bytes_, record.EntriesOnDisk);
  Put16(bytes_, record.TotalEntries);
  Put32(bytes_, record.CentralDirSize);
  Put32(bytes_, record.CentralDirOffset);
  Put16(bytes_, record.CommentLength);
  bytes_ += comment;
  return *this;
}

TZAZip64CentralDirEnd ZipBuilder::Zip64EndRecord() const {
  // Carries full 64-bit counts, size and offset, unlike EndRecord, which caps them.
  return {.Signature = Signature::Zip64CentralDirEnd,
          .RecordSize = Zip64RecordRest,
          .VersionMadeBy = Zip64Version,
          .VersionNeeded = Zip64Version,
          .EntriesOnDisk = items_.size(),
          .TotalEntries = items_.size(),
          .CentralDirSize = directorySize_,
          .CentralDirOffset = directoryOffset_};
}

ZipBuilder& ZipBuilder::Zip64End(const TZAZip64CentralDirEnd& record) {
  Put32(bytes_, record.Signature);
  Put64(bytes_, record.RecordSize);
  Put16(bytes_, record.VersionMadeBy);
  Put16(bytes_, record.VersionNeeded);
  Put32(bytes_, record.DiskNumber);
  Put32(bytes_, record.CentralDirStartDisk);
  Put64(bytes_, record.EntriesOnDisk);
  Put64(bytes_, record.TotalEntries);
  Put64(bytes_, record.CentralDirSize);
  Put64(bytes_, record.CentralDirOffset);
  return *this;
}

ZipBuilder& ZipBuilder::Zip64Locator(std::uint64_t recordOffset, std::uint32_t totalDisks) {
  Put32(bytes_, Signature::Zip64CentralDirEndLocator);
  // The disk holding the Zip64 record is written as 0.
  Put32(bytes_, 0);
  Put64(bytes_, recordOffset);
  Put32(bytes_, totalDisks);
  return *this;
}

ZipBuilder& ZipBuilder::Finish(std::string_view comment) {
  return CentralDirectory().End(EndRecord(comment), comment);
}

ZipBuilder& ZipBuilder::FinishZip64(std::string_view comment) {
  CentralDirectory();
  // Taken after the directory and before the Zip64 record, so the locator points at that record's
  // signature.
  const std::uint64_t recordOffset = bytes_.size();
  return Zip64End(Zip64EndRecord()).Zip64Locator(recordOffset).End(EndRecord(comment), comment);
}

std::unique_ptr<platform::TMemoryStream> MemoryStreamOf(std::string_view bytes) {
  auto stream = std::make_unique<platform::TMemoryStream>();
  stream->WriteBuffer(bytes.data(), bytes.size());
  // Rewinding after the write lets readers start at the first byte.
  stream->SetPosition(0);
  return stream;
}

}  // namespace kdt::test
