/*
 * Tests the transform for AES-encrypted zip items against archives made by the 7zz tool, and each
 * test skips when the tool is missing. MakeAesItem runs the tool, finds the AES extra field and
 * fills a TDirItem the way the reader would. The transform is then driven in the reader's order:
 * GenerateKey, LoadFileStorageStartBlock to take the salt and verifier from the stream,
 * CheckPassword, DecryptBuffer over the data, LoadFileStorageEndBlock for the stored code, and
 * IsDirItemCorrupted. The encrypting side is tested by loading the tool's salt and reproducing its
 * data, its code and its extra field byte for byte.
 */
#include "engine/crypto/AesCryptoTransform.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ZipRecords.h"
#include "platform/MemoryStream.h"
#include "tests/engine/ToolMadeItem.h"

namespace kdt::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same password goes to 7zz on its command line and to GenerateKey in the tests.
constexpr std::string_view Password = "SECRET";

// Long enough that the counter passes 256 blocks and carries into its second byte.
std::string Content() {
  // A fixed seed gives the same content on every run, so a failure can be repeated.
  std::mt19937 random(20240229);
  // 10000 bytes make 625 blocks of 16 bytes, well past the 256 that the counter's low byte can
  // hold.
  std::string content(10000, '\0');
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  return content;
}

// zlib's crc32 started from 0, the same form as the CRC-32 kept in the item's header.
std::uint32_t Crc32Of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// An AES item made by 7-Zip, with the directory entry the reader would make for it.
struct AesItem {
  // The bytes and headers that the tool produced for its one item.
  ToolMadeItem made;
  // Filled from the local header and the AES field; every other member keeps its default.
  TDirItem dir;
  // Kept whole so that the encrypting side can compare its own extra field with it.
  TZAExtraFieldDataBlock aesBlock;
};

AesItem MakeAesItem(std::uint32_t keyBits, const std::string& content) {
  // -mx=0 stores the data, so the encrypted data is as long as the content, which the size check
  // in the first test relies on.
  const std::string command = "7zz a -tzip -mx=0 -mem=AES" + std::to_string(keyBits) + " -p" +
                              std::string(Password) + " made.zip plain.bin >/dev/null";
  AesItem item{.made = MakeItemWithTool(command, content), .dir = {}, .aesBlock = {}};
  // Searches the extra blocks by HeaderId. Without such a block the test records a failure and
  // returns the item with an empty directory entry and block.
  const auto block =
      std::ranges::find(item.made.Extra, AesExtraFieldHeaderID, &TZAExtraFieldDataBlock::HeaderId);
  if (block == item.made.Extra.end()) {
    ADD_FAILURE() << "no AES extra field in what 7-Zip made";
    return item;
  }
  item.aesBlock = *block;
  const std::optional<TZAAESencryptionExtraField> field = ParseAesExtraField(block->BlockData);
  // The header keeps the local header's method, while DataMethod takes the method named inside the
  // AES field.
  item.dir.Header.Flags = item.made.Local.Flags;
  item.dir.Header.VersionNeeded = item.made.Local.VersionNeeded;
  item.dir.Header.CompressionMethod = item.made.Local.CompressionMethod;
  item.dir.Header.Crc32 = item.made.Local.Crc32;
  // When the field does not parse, both the algorithm and the data method become 0.
  item.dir.CryptoAlgorithm = static_cast<TZACryptoAlgorithm>(field ? field->Strength : 0);
  item.dir.DataMethod = field ? field->CompressionMethod : 0;
  return item;
}

// The verifier of a password over a salt, by the library's own PBKDF2.
Bytes VerifierByLibrary(std::string_view password, std::span<const std::uint8_t> salt,
                        std::size_t keyBytes) {
  // The derived bytes hold two keys of keyBytes each and then 2 verifier bytes. For AES-256 that
  // is 32 + 32 + 2 = 66 bytes, of which only the last two are returned.
  Bytes derived(2 * keyBytes + 2);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                   static_cast<int>(salt.size()), 1000,
                                   static_cast<int>(derived.size()), derived.data()),
            1);
  return {derived.end() - 2, derived.end()};
}

// A password other than the item's that does not pass the quick check by chance.
std::string WrongPassword(const AesItem& item, std::size_t keyBytes) {
  // The start block is the salt, half the key length (16 bytes for AES-256), followed by the two
  // stored verifier bytes.
  const auto salt = std::span(item.made.Data).first(keyBytes / 2);
  const Bytes stored(item.made.Data.begin() + static_cast<std::ptrdiff_t>(keyBytes / 2),
                     item.made.Data.begin() + static_cast<std::ptrdiff_t>(keyBytes / 2 + 2));
  // Tries wrong0, wrong1 and so on until a verifier differs. Two bytes match by chance about once
  // in 65536 tries, so the loop ends quickly.
  for (int n = 0;; ++n) {
    const std::string candidate = "wrong" + std::to_string(n);
    if (VerifierByLibrary(candidate, salt, keyBytes) != stored) return candidate;
  }
}

// The calling order of reading after the password check: the data in chunks
// of the given sizes (the last chunk takes the rest), then the stored code.
// Returns the decrypted data.
std::string ReadData(TZACryptoTransform& transform, platform::TStream& stream,
                     std::size_t dataLength, const std::vector<std::size_t>& chunks) {
  // Reads all the data at once, then decrypts it in place piece by piece, so that calls end inside
  // a block and the counter must carry over between them.
  Bytes data(dataLength);
  stream.ReadBuffer(data.data(), data.size());
  std::size_t at = 0;
  for (const std::size_t chunk : chunks) {
    // A chunk larger than what remains is cut to the rest. With 10000 bytes and chunks {1, 15,
    // 4096}, the parts are 1, 15 and 4096 bytes, and the last 5888 bytes go in one final call.
    const auto part = std::span(data).subspan(at, std::min(chunk, dataLength - at));
    EXPECT_EQ(transform.DecryptBuffer(part, part), part.size());
    at += part.size();
  }
  const auto rest = std::span(data).subspan(at);
  // Called even when rest is empty, which happens when the chunks cover the whole length.
  transform.DecryptBuffer(rest, rest);
  // Comes after all the data, when the stream stands at the stored code.
  transform.LoadFileStorageEndBlock(stream, 0);
  return {data.begin(), data.end()};
}

class AesCryptoTransformTest : public ::testing::Test {
protected:
  void SetUp() override { KDT_SKIP_WITHOUT_TOOL("7zz"); }

  const std::string content_ = Content();
};

TEST_F(AesCryptoTransformTest, DecryptsAndAuthenticatesItemsMadeBy7Zip) {
  for (const std::uint32_t keyBits : {128u, 192u, 256u}) {
    SCOPED_TRACE("AES-" + std::to_string(keyBits));
    const AesItem item = MakeAesItem(keyBits, content_);
    ASSERT_TRUE(IsAesItem(item.dir));
    const std::unique_ptr<TAESCryptoTransform> transform = CreateAesReadTransform(item.dir, 0);
    const std::size_t keyBytes = keyBits / 8;
    // The start block is 8 + 2 = 10 bytes for AES-128, 12 + 2 = 14 for AES-192 and 16 + 2 = 18 for
    // AES-256.
    const std::size_t startSize = keyBytes / 2 + 2;
    EXPECT_EQ(transform->AesKeyBytes(), keyBytes);
    EXPECT_EQ(transform->GetFileStorageStartBlockSize(), startSize);
    EXPECT_EQ(transform->GetFileStorageEndBlockSize(), TAESCryptoTransform::MacLength);
    // The stored item is the start block, then ciphertext exactly as long as the content, then the
    // code.
    ASSERT_EQ(item.made.Data.size(), startSize + content_.size() + TAESCryptoTransform::MacLength);

    platform::TMemoryStream stream;
    FillStream(stream, item.made.Data);
    // The key is generated before the start block is loaded; CheckPassword then compares with the
    // verifier just read from the stream.
    transform->GenerateKey(Password);
    transform->LoadFileStorageStartBlock(stream, 0);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(startSize));
    EXPECT_TRUE(transform->CheckPassword(Password, item.dir));
    // The wrong password has a verifier that differs, so this check cannot pass by chance.
    EXPECT_FALSE(transform->CheckPassword(WrongPassword(item, keyBytes), item.dir));

    // Chunks of 1 and 15 bytes end inside the first block, and 4096 bytes end on a block boundary.
    EXPECT_EQ(ReadData(*transform, stream, content_.size(), {1, 15, 4096}), content_);
    // The whole item, the code included, has been read.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_FALSE(transform->IsDirItemCorrupted(item.dir, Crc32Of(content_)));
  }
}

TEST_F(AesCryptoTransformTest, TheAuthenticationCodeDecidesIntegrity) {
  const AesItem item = MakeAesItem(128, content_);
  // AES-128's start block: 8 salt bytes and 2 verifier bytes.
  const std::size_t dataStart = 10;
  // The 10-byte code follows the data, so macStart + 9 is its last byte.
  const std::size_t macStart = dataStart + content_.size();
  const std::uint32_t rightCrc = Crc32Of(content_);
  const struct {
    const char* sentence;
    std::uint16_t vendorVersion;
    std::optional<std::size_t> flipped;
    std::uint32_t itemCrc;
    bool corrupted;
  } rows[] = {
      {"an untouched item passes", 2, std::nullopt, rightCrc, false},
      {"a flipped first data byte fails", 2, dataStart, rightCrc, true},
      {"a flipped last data byte fails", 2, macStart - 1, rightCrc, true},
      {"a flipped first code byte fails", 2, macStart, rightCrc, true},
      {"a flipped last code byte fails", 2, macStart + 9, rightCrc, true},
      {"a wrong CRC-32 beside a right code passes, as for AE-1 items read", 2, std::nullopt,
       rightCrc ^ 1, false},
      {"version 1 checks the CRC-32 and ignores the code", 1, macStart, rightCrc, false},
      {"version 1 fails a wrong CRC-32", 1, std::nullopt, rightCrc ^ 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    Bytes stored = item.made.Data;
    // Each row flips one bit in its own copy, so the tool's bytes stay whole for the next row.
    if (row.flipped) stored[*row.flipped] ^= 0x01;
    TDirItem dir = item.dir;
    dir.Header.Crc32 = row.itemCrc;
    // Built directly so each row can choose its vendor version: in these rows version 2 is judged
    // by the code alone and version 1 by the CRC-32 alone.
    TAESCryptoTransform transform(128, 0, row.vendorVersion);
    transform.Initialize(TCryptoTransformMode::Decryption, dir);
    platform::TMemoryStream stream;
    FillStream(stream, stored);
    transform.GenerateKey(Password);
    transform.LoadFileStorageStartBlock(stream, 0);
    // The password check reads only the start block, so damage behind it is first seen by
    // IsDirItemCorrupted.
    ASSERT_TRUE(transform.CheckPassword(Password, dir));
    // An empty chunk list decrypts all the data in one call.
    const std::string data = ReadData(transform, stream, content_.size(), {});
    // The CRC-32 is taken from the decrypted data, damaged or not, and compared with the row's
    // CRC-32 set into dir.
    EXPECT_EQ(transform.IsDirItemCorrupted(dir, Crc32Of(data)), row.corrupted);
  }
}

TEST_F(AesCryptoTransformTest, EachPassOverTheStartBlockRestartsTheKeysForANewPassword) {
  const AesItem item = MakeAesItem(256, content_);
  const std::unique_ptr<TAESCryptoTransform> transform = CreateAesReadTransform(item.dir, 0);
  const std::string wrong = WrongPassword(item, 32);
  platform::TMemoryStream stream;
  FillStream(stream, item.made.Data);

  transform->GenerateKey(wrong);
  // No start block has been loaded, so there is no salt, and the check fails for any password.
  EXPECT_FALSE(transform->CheckPassword(wrong, item.dir)) << "no salt has been read yet";
  transform->LoadFileStorageStartBlock(stream, 0);
  EXPECT_FALSE(transform->CheckPassword(wrong, item.dir));

  transform->GenerateKey(Password);
  // After a new GenerateKey the stream is rewound and the start block loaded again, so the check
  // uses keys from the new password.
  stream.SetPosition(0);
  transform->LoadFileStorageStartBlock(stream, 0);
  ASSERT_TRUE(transform->CheckPassword(Password, item.dir));
  EXPECT_EQ(transform->GetPassword(), Password);
  // Only the first 100 bytes are read before the item is started again.
  EXPECT_EQ(ReadData(*transform, stream, 100, {}), content_.substr(0, 100));

  // A new pass over the same salt and password starts the counter and the
  // code again from the first data byte.
  stream.SetPosition(0);
  // No GenerateKey this time: loading the start block again restarts the keys from the password
  // already set.
  transform->LoadFileStorageStartBlock(stream, 0);
  ASSERT_TRUE(transform->CheckPassword(Password, item.dir));
  EXPECT_EQ(ReadData(*transform, stream, content_.size(), {}), content_);
  EXPECT_FALSE(transform->IsDirItemCorrupted(item.dir, Crc32Of(content_)));
}

TEST_F(AesCryptoTransformTest, EncryptingSideReproducesWhat7ZipStored) {
  const AesItem item = MakeAesItem(256, content_);
  // 18 bytes: AES-256's 16-byte salt and 2 verifier bytes.
  const std::size_t startSize = 18;
  // Key bits 256 and vendor version 2, with the same middle argument 0 as CreateAesReadTransform
  // is given above.
  TAESCryptoTransform transform(256, 0, 2);
  transform.Initialize(TCryptoTransformMode::Encryption, item.dir);

  transform.GenerateKey(Password);
  // In encryption mode each GenerateKey picks a salt, so two calls give different start blocks.
  const Bytes fresh = transform.GetFileStorageStartBlock();
  transform.GenerateKey(Password);
  EXPECT_EQ(fresh.size(), startSize);
  EXPECT_NE(transform.GetFileStorageStartBlock(), fresh) << "each key gets a new random salt";

  platform::TMemoryStream stream;
  FillStream(stream, item.made.Data);
  // Loading the tool's start block replaces the random salt, and the start block then equals the
  // stored one.
  transform.LoadFileStorageStartBlock(stream, 0);
  const auto stored = std::span(item.made.Data);
  EXPECT_EQ(transform.GetFileStorageStartBlock(), Bytes(stored.begin(), stored.begin() + 18));

  Bytes encrypted(content_.size());
  const Bytes plain(content_.begin(), content_.end());
  // Counter mode keeps the length: 10000 plain bytes give 10000 encrypted bytes.
  EXPECT_EQ(transform.EncryptBuffer(plain, encrypted), plain.size());
  const auto storedData = stored.subspan(startSize, content_.size());
  EXPECT_EQ(encrypted, Bytes(storedData.begin(), storedData.end()));
  const auto storedMac = stored.subspan(startSize + content_.size());
  // The code returned after encrypting all the data must equal the code stored by the tool.
  EXPECT_EQ(transform.GetFileStorageEndBlock(), Bytes(storedMac.begin(), storedMac.end()));
  EXPECT_EQ(transform.GetExtraFieldData(), item.aesBlock);
}

// The rows show that 0x4113 is accepted and 0x4114 refused as the version needed, and that the
// encryption flag and an AES algorithm are both required.
TEST(AesItemTest, OnlyEncryptedAesItemsBelowTheAlternativeFormatUseTheTransform) {
  const struct {
    const char* sentence;
    std::uint16_t flags;
    std::uint16_t versionNeeded;
    TZACryptoAlgorithm algorithm;
    bool aes;
  } rows[] = {
      {"an encrypted AES-256 item", GeneralFlag::Encrypted, 51, caAES_256, true},
      {"an encrypted AES-128 item just below the alternative format", GeneralFlag::Encrypted,
       0x4113, caAES_128, true},
      {"an item of the alternative format", GeneralFlag::Encrypted, 0x4114, caAES_192, false},
      {"an item without the encryption flag", 0, 51, caAES_256, false},
      {"a PKWARE-encrypted item", GeneralFlag::Encrypted, 20, caPkzipClassic, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    TDirItem item;
    item.Header.Flags = row.flags;
    item.Header.VersionNeeded = row.versionNeeded;
    item.CryptoAlgorithm = row.algorithm;
    EXPECT_EQ(IsAesItem(item), row.aes);
  }
}

TEST(AesItemTest, KeySizesOtherThan128192Or256AreRefused) {
  // Each of these sizes must make the constructor throw std::invalid_argument.
  for (const std::uint32_t bits : {0u, 64u, 160u, 512u}) {
    EXPECT_THROW(TAESCryptoTransform(bits, 0, 2), std::invalid_argument) << bits << " bits";
  }
}

}  // namespace
}  // namespace kdt::test
