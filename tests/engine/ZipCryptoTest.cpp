/*
 * Checks ZipCrypto's decrypting side against items that Info-ZIP zip and 7zz encrypted with the
 * password "secret", stored uncompressed so decrypted bytes must equal the input. ZipInitPassword
 * reads the key header from a stream and verifies the password, setting up keys that
 * ZipDecryptBuffer then uses over buffers decrypted in place. The tests also show which header
 * field the check byte is compared with, and that a header cut short raises a stream read error.
 */
#include "engine/crypto/ZipCrypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/ZipRecords.h"
#include "platform/Exception.h"
#include "platform/MemoryStream.h"
#include "tests/engine/ToolMadeItem.h"

namespace kdt::test {
namespace {

// Forty numbered lines, 2 KB or more, so decryption covers many buffer positions.
std::string SampleText() {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  return text;
}

// dataDescriptor is whether the tool must set the data-descriptor flag, which decides the source
// of the check byte.
struct ToolRow {
  const char* sentence;
  std::string command;
  bool dataDescriptor;
};

// Other programs encrypt; only the decrypting side here is ours, so a fault
// shared by both directions cannot hide.
TEST(ZipCryptoTest, DecryptsItemsOtherProgramsEncrypted) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  KDT_SKIP_WITHOUT_TOOL("7zz");
  const std::vector<ToolRow> rows = {
      {"Info-ZIP sets a data descriptor, so the check byte is the time's high byte",
       "zip -q -0 -P secret made.zip plain.bin", true},
      {"7-Zip without a data descriptor checks the CRC's high byte",
       "7zz a -tzip -mx=0 -mem=ZipCrypto -psecret made.zip plain.bin >/dev/null", false},
  };
  const std::string plain = SampleText();
  for (const ToolRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const ToolMadeItem item = MakeItemWithTool(row.command, plain);
    const TZAZipFileHeader& h = item.Local;
    ASSERT_NE(h.Flags & GeneralFlag::Encrypted, 0);
    ASSERT_EQ((h.Flags & GeneralFlag::DataDescriptor) != 0, row.dataDescriptor);
    // Stored items (-0, -mx=0) make the data exactly the key header plus the plain text.
    ASSERT_EQ(item.Data.size(), ZipKeyHeaderSize + plain.size());

    platform::TMemoryStream stream;
    FillStream(stream, item.Data);
    TZipKey keys;
    EXPECT_TRUE(ZipInitPassword(stream, "secret", h.Flags, h.LastModTime, h.Crc32, keys));
    // A successful check leaves the stream just past the key header.
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(ZipKeyHeaderSize));

    std::vector<std::uint8_t> data(item.Data.begin() + ZipKeyHeaderSize, item.Data.end());
    const std::span<std::uint8_t> all(data);
    // Decrypting in uneven slices, one of them empty, must match a single pass, which shows the
    // keys carry their state across calls.
    ZipDecryptBuffer(all.first(1), keys);
    ZipDecryptBuffer(all.subspan(1, 0), keys);
    ZipDecryptBuffer(all.subspan(1, 15), keys);
    ZipDecryptBuffer(all.subspan(16), keys);
    EXPECT_EQ(std::string(data.begin(), data.end()), plain);

    // The right password against a changed source of the check byte shows
    // which field it is compared with.
    const auto otherTime = static_cast<std::uint16_t>(h.LastModTime ^ 0x0100);
    const std::uint32_t otherCrc = h.Crc32 ^ 0x01000000;
    stream.SetPosition(0);
    EXPECT_EQ(ZipInitPassword(stream, "secret", h.Flags, otherTime, h.Crc32, keys),
              !row.dataDescriptor);
    stream.SetPosition(0);
    EXPECT_EQ(ZipInitPassword(stream, "secret", h.Flags, h.LastModTime, otherCrc, keys),
              row.dataDescriptor);
  }
}

TEST(ZipCryptoTest, AHeaderCutShortIsAStreamReadError) {
  platform::TMemoryStream stream;
  // One byte short of a full key header must throw rather than return a verdict.
  FillStream(stream, std::vector<std::uint8_t>(ZipKeyHeaderSize - 1, 0x5A));
  TZipKey keys;
  EXPECT_THROW(ZipInitPassword(stream, "secret", 0, 0, 0, keys), platform::EReadError);
}

}  // namespace
}  // namespace kdt::test
