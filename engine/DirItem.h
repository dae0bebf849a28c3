#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ZATypes.h"
#include "engine/ZipRecords.h"
#include "platform/FileSystem.h"

namespace kdt {

// One entry of the central directory as the engine holds it in memory. The fields
// only archive writing fills (previous name, source, password, pack mode) are left out.
struct TDirItem {
  TZAZipCentralDir Header;
  std::u16string StoredName;
  std::string StoredComment;
  std::vector<TZAExtraFieldDataBlock> ExtraBlocks;
  TZACryptoAlgorithm CryptoAlgorithm = caPkzipClassic;
  bool HasZip64Info = false;
  TZAZip64ExtendedInfo Zip64Info;
  bool IsTagged = false;
  std::uint16_t DataMethod = 0;
  TZAProcessOperation PendingOperation = poAdd;

  // The header field unless it holds the marker, then the Zip64 value.
  std::uint64_t CompressedSize() const {
    return Header.CompressedSize == Marker32 ? Zip64Info.CompressedSize64
                                             : Header.CompressedSize;
  }
  std::uint64_t UncompressedSize() const {
    return Header.UncompressedSize == Marker32 ? Zip64Info.UncompressedSize64
                                               : Header.UncompressedSize;
  }
  std::uint64_t LocalHeaderOffset() const {
    return Header.LocalHeaderOffset == Marker32 ? Zip64Info.LocalHeaderOffset64
                                                : Header.LocalHeaderOffset;
  }
  bool IsDirectory() const {
    return (Header.ExternalAttributes & platform::FileAttr::faDirectory) != 0;
  }
  bool IsEncrypted() const { return (Header.Flags & GeneralFlag::Encrypted) != 0; }
};

}  // namespace kdt
