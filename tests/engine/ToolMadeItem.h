#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ZipRecords.h"
#include "platform/MemoryStream.h"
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

// Runs commandLine in a fresh folder holding "plain.bin" with content; the
// command must make "made.zip" there. Fails the test when it does not.
inline ToolMadeItem MakeItemWithTool(const std::string& commandLine, std::string_view content) {
  const TempDir folder;
  WriteFileBytes(folder.Path() / "plain.bin", content);
  const ToolResult made = RunTool(folder.Path(), commandLine);
  EXPECT_EQ(made.status, 0) << commandLine << "\n" << made.output;
  const std::string archive = ReadFileBytes(folder.Path() / "made.zip");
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

}  // namespace kdt::test
