#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DirItem.h"
#include "engine/ZipRecords.h"
#include "engine/crypto/AesCryptoTransform.h"
#include "engine/crypto/ZipCrypto.h"
#include "platform/MemoryStream.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"

namespace kdt::test {

// The first item of an archive made by another program: its local header,
// its extra blocks and its stored data (compressed size long).
struct ToolMadeItem {
  TZAZipFileHeader Local;
  std::vector<TZAExtraFieldDataBlock> Extra;
  std::vector<std::uint8_t> Data;
};

// The archive a tool makes as "made.zip" from "plain.bin" holding content, run in a
// fresh folder; empty (and the test failed) when the tool fails.
inline std::string ToolArchive(const std::string& commandLine, std::string_view content) {
  const TempDir folder;
  WriteFileBytes(folder.Path() / "plain.bin", content);
  const ToolResult made = RunTool(folder.Path(), commandLine + " >/dev/null");
  EXPECT_EQ(made.status, 0) << commandLine << "\n" << made.output;
  return made.status == 0 ? ReadFileBytes(folder.Path() / "made.zip") : std::string();
}

// The first item of what ToolArchive makes.
inline ToolMadeItem MakeItemWithTool(const std::string& commandLine, std::string_view content) {
  const std::string archive = ToolArchive(commandLine, content);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                            archive.size());
  if (bytes.size() < TZAZipFileHeader::Size) {
    ADD_FAILURE() << "no local header in what " << commandLine << " made";
    return {};
  }
  ToolMadeItem item{
      .Local = ParseFileHeader(bytes.first<TZAZipFileHeader::Size>()), .Extra = {}, .Data = {}};
  const std::size_t extraStart = TZAZipFileHeader::Size + item.Local.FileNameLength;
  const std::size_t dataStart = extraStart + item.Local.ExtraFieldLength;
  if (bytes.size() < dataStart + item.Local.CompressedSize) {
    ADD_FAILURE() << "the first item runs past the end of what " << commandLine << " made";
    return {};
  }
  item.Extra = SplitExtraField(bytes.subspan(extraStart, item.Local.ExtraFieldLength));
  const auto data = bytes.subspan(dataStart, item.Local.CompressedSize);
  item.Data.assign(data.begin(), data.end());
  return item;
}

inline void FillStream(platform::TMemoryStream& stream, std::span<const std::uint8_t> bytes) {
  stream.Clear();
  stream.Write(bytes.data(), bytes.size());
  stream.SetPosition(0);
}

inline TZAZipFileHeader FirstLocalHeader(const std::string& archive) {
  EXPECT_GE(archive.size(), TZAZipFileHeader::Size);
  return ParseFileHeader(std::span<const std::uint8_t, TZAZipFileHeader::Size>(
      reinterpret_cast<const std::uint8_t*>(archive.data()), TZAZipFileHeader::Size));
}

// Whether the quick check of the first item (the PKWARE check byte or the AES
// verifier) turns the password away.
inline bool QuickCheckRejects(const std::string& archive, const std::string& password) {
  const TZAZipFileHeader local = FirstLocalHeader(archive);
  const std::size_t extraStart = TZAZipFileHeader::Size + local.FileNameLength;
  const auto stream = MemoryStreamOf(archive);
  stream->SetPosition(static_cast<std::int64_t>(extraStart + local.ExtraFieldLength));
  const std::span<const std::uint8_t> extra(
      reinterpret_cast<const std::uint8_t*>(archive.data()) + extraStart, local.ExtraFieldLength);
  for (const TZAExtraFieldDataBlock& block : SplitExtraField(extra)) {
    const auto aes = ParseAesExtraField(block.BlockData);
    if (block.HeaderId != ExtraHeaderId::Aes || !aes) continue;
    TAESCryptoTransform transform(64u + 64u * aes->Strength, 0, 2);
    transform.Initialize(TCryptoTransformMode::Decryption, TDirItem{});
    transform.LoadFileStorageStartBlock(*stream, 0);
    return !transform.CheckPassword(password, TDirItem{});
  }
  TZipKey keys;
  return !ZipInitPassword(*stream, password, local.Flags, local.LastModTime, local.Crc32, keys);
}

}  // namespace kdt::test
