#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ZipRecords.h"
#include "platform/MemoryStream.h"

namespace kdt::test {

inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodDeflated = 8;

// What one item puts into an archive.
struct ZipItem {
  std::string name{};
  // The uncompressed bytes; the CRC-32 and the uncompressed size come from them.
  std::string content{};
  // Stored content is written as it is and deflated content is raw deflate;
  // other methods need packed.
  std::uint16_t method = MethodStored;
  // Written as the item's data in place of the compressed content, for data
  // the builder cannot make (encrypted, damaged).
  std::optional<std::string> packed{};
  // With bit 3 the local header holds zeros and a signed data descriptor
  // follows the data.
  std::uint16_t flags = 0;
  std::uint16_t versionNeeded = 20;
  std::uint16_t time = 0x6C4F;  // 13:34:30
  std::uint16_t date = 0x4A21;  // 2017-01-01
  std::uint32_t externalAttributes = 0x20;
  std::vector<std::uint8_t> localExtra{};
  std::vector<std::uint8_t> centralExtra{};
  std::string comment{};
};

// An extra field block as stored; announced is the size its header claims.
std::vector<std::uint8_t> ExtraBlock(std::uint16_t headerId, const std::vector<std::uint8_t>& data,
                                     std::optional<std::uint16_t> announced = std::nullopt);

// Writes ZIP bytes record by record, so a test can put any damage exactly
// where it wants it. Offsets count from the first byte written.
class ZipBuilder {
public:
  // Bytes outside any record: a prefix, a stub, junk.
  ZipBuilder& Raw(std::string_view bytes);
  ZipBuilder& Fill(std::size_t count, char value = '\0');

  // The local header, the data and, with flag bit 3, a data descriptor. The
  // item's central header is kept for CentralDirectory.
  ZipBuilder& Item(const ZipItem& item);
  // A kept central header, to change before CentralDirectory writes it.
  TZAZipCentralDir& Central(std::size_t index);

  // The kept central headers with their names, extra fields and comments.
  ZipBuilder& CentralDirectory();
  // The end record describing the last central directory; values that do not
  // fit hold the markers.
  TZAZipCentralDirEnd EndRecord(std::string_view comment = {}) const;
  // The comment length written is the record's, whatever the comment holds.
  ZipBuilder& End(const TZAZipCentralDirEnd& record, std::string_view comment = {});
  TZAZip64CentralDirEnd Zip64EndRecord() const;
  ZipBuilder& Zip64End(const TZAZip64CentralDirEnd& record);
  ZipBuilder& Zip64Locator(std::uint64_t recordOffset, std::uint32_t totalDisks = 1);

  // Central directory and end record.
  ZipBuilder& Finish(std::string_view comment = {});
  // Central directory, Zip64 record, locator and end record.
  ZipBuilder& FinishZip64(std::string_view comment = {});

  std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }
  const std::string& Bytes() const { return bytes_; }

private:
  struct KeptItem {
    TZAZipCentralDir header;
    std::string name;
    std::vector<std::uint8_t> extra;
    std::string comment;
  };

  std::string bytes_;
  std::vector<KeptItem> items_;
  std::uint64_t directoryOffset_ = 0;
  std::uint64_t directorySize_ = 0;
};

// A memory stream holding the bytes, positioned at 0.
std::unique_ptr<platform::TMemoryStream> MemoryStreamOf(std::string_view bytes);

std::uint32_t Crc32Of(std::string_view bytes);

}  // namespace kdt::test
