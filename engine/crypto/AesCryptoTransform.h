#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DirItem.h"
#include "engine/ZATypes.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/CryptoTransform.h"
#include "engine/crypto/HashDesc.h"
#include "engine/crypto/Hmac.h"
#include "engine/crypto/SecureBytes.h"

// The WinZip AES scheme (AE-1, AE-2). An item's stored data is its salt, a
// 2-byte password verifier, the encrypted data, and a 10-byte authentication
// code: HMAC-SHA1 over the encrypted data, truncated.
namespace kdt {

class TAESCryptoTransform final : public TZACryptoTransform {
public:
  static constexpr std::size_t MacLength = 10;
  static constexpr std::size_t VerifierLength = 2;
  static constexpr std::uint32_t KeyDerivationIterations = 1000;

  // keySizeBits 128, 192 or 256 (other values throw std::invalid_argument).
  // Vendor version 1 checks an item by its CRC-32, any other by its code.
  TAESCryptoTransform(std::uint32_t keySizeBits, std::uint16_t extraFieldMethod,
                      std::uint16_t vendorVersion);

  // Keeps the password. A decrypting transform that has read no salt yet
  // derives nothing: LoadFileStorageStartBlock derives over the item's salt.
  // An encrypting one makes a new random salt each time.
  void GenerateKey(std::string_view password) override;
  // Compares the verifier derived from password over the held salt with the
  // stored one, leaving the keys alone; false while no salt is held.
  bool CheckPassword(std::string_view password, const TDirItem& item) override;
  TSecureBytes GetKey() const override { return aesKey_; }
  std::string GetPassword() const override;
  // Forgets the password, the salt, the keys and the code; the key size stays.
  void Reset() override;

  // Feeds the encrypted bytes to the authentication, then decrypts them.
  std::size_t DecryptBuffer(std::span<const std::uint8_t> source,
                            std::span<std::uint8_t> destination) override;
  std::size_t EncryptBuffer(std::span<const std::uint8_t> source,
                            std::span<std::uint8_t> destination) override;

  // Salt and derived verifier.
  std::vector<std::uint8_t> GetFileStorageStartBlock() override;
  // Reads the salt, derives the keys from the password over it (restarting
  // the counter and the authentication), then reads the stored verifier. A
  // short read leaves zeros, which fail the password check.
  void LoadFileStorageStartBlock(platform::TStream& stream, std::uint32_t offset) override;
  std::size_t GetFileStorageStartBlockSize() const override;
  // Finishes the authentication and keeps its code (nothing for version 1).
  std::vector<std::uint8_t> GetFileStorageEndBlock() override;
  // Reads the stored code (nothing for version 1); a short read leaves zeros.
  void LoadFileStorageEndBlock(platform::TStream& stream, std::uint32_t offset) override;
  std::size_t GetFileStorageEndBlockSize() const override;

  // Version 1: the CRC-32 differs from the item's. Otherwise: the finished
  // code differs from the stored one.
  bool IsDirItemCorrupted(const TDirItem& item, std::uint32_t crc32) override;
  TZAExtraFieldDataBlock GetExtraFieldData() const override;

  std::uint16_t AesKeyBytes() const { return aesKeyBytes_; }
  std::uint16_t VendorVersion() const { return vendorVersion_; }
  std::uint16_t ExtraFieldMethod() const { return extraFieldMethod_; }

private:
  std::size_t SaltLength() const { return aesKeyBytes_ / 2u; }
  // AES key, MAC key and verifier from password over the held salt.
  TSecureBytes DeriveKeyMaterial(std::string_view password) const;
  // Keys for the held password and salt (derived again only when either
  // changed), then the counter and the authentication started anew.
  void StartKeys();
  void SetPassword(std::string_view password);
  std::string_view KeyPassword() const;

  std::uint16_t aesKeyBytes_;
  std::uint16_t vendorVersion_;
  std::uint16_t extraFieldMethod_;
  const THashDesc* hashDescriptor_;
  std::optional<TCipher_Rijndael> aesCipher_;
  THMAC_Context macState_;
  TSecureBytes aesKey_;
  TSecureBytes macKey_;
  std::array<std::uint8_t, VerifierLength> derivedVerifier_{};
  std::array<std::uint8_t, VerifierLength> passwordVerifier_{};
  std::vector<std::uint8_t> itemSalt_;
  std::array<std::uint8_t, MacLength> storedMac_{};
  TSecureBytes keyPassword_;
  // aesKey_, macKey_ and derivedVerifier_ belong to keyPassword_ over itemSalt_.
  bool keysCurrent_ = false;
};

// 128, 192 or 256 for the AES algorithms; 0 for caPkzipClassic.
std::uint32_t AesKeySizeBits(TZACryptoAlgorithm algorithm);

// Whether reading decrypts the item with TAESCryptoTransform: encrypted,
// version needed below 0x4114, and an AES algorithm.
bool IsAesItem(const TDirItem& item);

// The transform reading makes for an AES item, initialised for decryption.
// It is always vendor version 2, so the authentication code decides an item's
// integrity, for AE-1 items too.
std::unique_ptr<TAESCryptoTransform> CreateAesReadTransform(const TDirItem& item,
                                                            std::uint16_t extraFieldMethod);

}  // namespace kdt
