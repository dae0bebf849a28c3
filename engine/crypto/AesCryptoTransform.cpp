/*
 * Implements WinZip AES item encryption and decryption. A password is run through PBKDF2-SHA1 over
 * the item's salt to give one run of key material, which is split into the AES key, the MAC key
 * and a 2-byte verifier. Encryption makes a fresh salt in GenerateKey, while decryption waits
 * until LoadFileStorageStartBlock has read the salt. StartKeys keeps the derived keys while
 * keysCurrent_ holds and restarts the cipher and HMAC on every call. The buffer methods feed the
 * ciphertext to the HMAC, and GetFileStorageEndBlock or IsDirItemCorrupted finishes it.
 */
#include "engine/crypto/AesCryptoTransform.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/crypto.h>

#include "engine/crypto/HashRegistry.h"
#include "engine/crypto/Pbkdf2.h"

namespace kdt {
namespace {

// Items of this version store no end block and are judged by CRC-32.
constexpr std::uint16_t VendorVersionAE1 = 1;
// The version every read transform gets, so reading always stores and checks the authentication
// code.
constexpr std::uint16_t VendorVersionRead = 2;

// Bits to key bytes, e.g. 256 gives 32, which also fixes the salt at 16 bytes (SaltLength is half
// the key length).
std::uint16_t KeyBytesFor(std::uint32_t keySizeBits) {
  if (keySizeBits != 128 && keySizeBits != 192 && keySizeBits != 256) {
    throw std::invalid_argument("AES key size must be 128, 192 or 256 bits");
  }
  return static_cast<std::uint16_t>(keySizeBits / 8);
}

// The descriptor comes from the process-wide registry and is kept by pointer for the transform's
// whole life.
const THashDesc& Sha1() {
  const THashDesc* hash = FindHash_by_Name("SHA1");
  if (hash == nullptr) throw std::logic_error("SHA-1 is missing from the hash registry");
  return *hash;
}

// Reads what the stream gives, up to the buffer's size; the rest stays zero.
void ReadUpTo(platform::TStream& stream, std::span<std::uint8_t> buffer) {
  std::ranges::fill(buffer, std::uint8_t{0});
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = stream.Read(buffer.data() + done, buffer.size() - done);
    // A read of zero bytes is taken as the end of the stream, so a short stream stops the loop
    // instead of spinning.
    if (got == 0) break;
    done += got;
  }
}

void Skip(platform::TStream& stream, std::uint32_t offset) {
  // The offset is relative to the stream's current position.
  stream.Seek(offset, platform::SeekOrigin::Current);
}

}  // namespace

// KeyBytesFor runs first, so a bad key size throws before the SHA-1 lookup.
TAESCryptoTransform::TAESCryptoTransform(std::uint32_t keySizeBits, std::uint16_t extraFieldMethod,
                                         std::uint16_t vendorVersion)
    : aesKeyBytes_(KeyBytesFor(keySizeBits)),
      vendorVersion_(vendorVersion),
      extraFieldMethod_(extraFieldMethod),
      hashDescriptor_(&Sha1()) {}

// A view into keyPassword_'s bytes, valid only until the password is changed.
std::string_view TAESCryptoTransform::KeyPassword() const {
  return {reinterpret_cast<const char*>(keyPassword_.data()), keyPassword_.size()};
}

void TAESCryptoTransform::SetPassword(std::string_view password) {
  // An unchanged password keeps keysCurrent_, so the 1,000-iteration derivation is not repeated.
  if (password == KeyPassword()) return;
  keyPassword_.assign(password.begin(), password.end());
  keysCurrent_ = false;
}

std::string TAESCryptoTransform::GetPassword() const {
  return std::string(KeyPassword());
}

void TAESCryptoTransform::GenerateKey(std::string_view password) {
  SetPassword(password);
  if (Mode() == TCryptoTransformMode::Decryption) {
    // Keys over a provisional salt would be thrown away when the item's salt
    // is read; 1,000 iterations are the dominant cost of an AES item.
    if (itemSalt_.empty()) return;
  } else {
    // Only the random salt is taken here. The key bytes are derived once, by StartKeys, because
    // the new salt has just cleared keysCurrent_.
    itemSalt_ = TPBKDF2(password, KeyDerivationIterations, SaltLength()).GetSaltValue();
    keysCurrent_ = false;
  }
  StartKeys();
}

// Layout for 256-bit AES: 2*32+2 = 66 bytes, with [0,32) the AES key, [32,64) the MAC key and
// [64,66) the verifier. That is four SHA-1 blocks of PBKDF2.
TSecureBytes TAESCryptoTransform::DeriveKeyMaterial(std::string_view password) const {
  return TPBKDF2(password, KeyDerivationIterations, itemSalt_)
      .GetKeyBytes(2u * aesKeyBytes_ + VerifierLength);
}

void TAESCryptoTransform::StartKeys() {
  if (!keysCurrent_) {
    const TSecureBytes material = DeriveKeyMaterial(KeyPassword());
    const auto split = material.begin() + aesKeyBytes_;
    aesKey_.assign(material.begin(), split);
    macKey_.assign(split, split + aesKeyBytes_);
    std::copy(split + aesKeyBytes_, material.end(), derivedVerifier_.begin());
    keysCurrent_ = true;
  }
  // Puts the derived verifier in passwordVerifier_ so that GetFileStorageStartBlock writes it. On
  // reading, LoadFileStorageStartBlock then overwrites it with the stored one.
  passwordVerifier_ = derivedVerifier_;
  // A new cipher object from the key, so data starts again from the cipher's initial state.
  aesCipher_.emplace(aesKey_);
  hmac_init(macState_, *hashDescriptor_, macKey_);
}

// The item is not used. Every comparison is against passwordVerifier_, whatever StartKeys or the
// start block last put there.
bool TAESCryptoTransform::CheckPassword(std::string_view password, const TDirItem& /*item*/) {
  if (itemSalt_.empty()) return false;
  // Fast path: the held keys already belong to this password, so no derivation is needed.
  if (keysCurrent_ && password == KeyPassword()) return derivedVerifier_ == passwordVerifier_;
  const TSecureBytes material = DeriveKeyMaterial(password);
  // The verifier is the last two bytes of the derived material.
  return std::equal(passwordVerifier_.begin(), passwordVerifier_.end(),
                    material.end() - VerifierLength);
}

void TAESCryptoTransform::Reset() {
  keyPassword_.clear();
  itemSalt_.clear();
  aesKey_.clear();
  macKey_.clear();
  // The verifier array is wiped in place. The key size, vendor version and method stay, and the
  // buffer methods throw until keys are started again.
  OPENSSL_cleanse(derivedVerifier_.data(), derivedVerifier_.size());
  passwordVerifier_ = {};
  storedMac_ = {};
  aesCipher_.reset();
  macState_ = THMAC_Context{};
  keysCurrent_ = false;
}

std::size_t TAESCryptoTransform::DecryptBuffer(std::span<const std::uint8_t> source,
                                               std::span<std::uint8_t> destination) {
  // The cipher exists only after StartKeys has run.
  if (!aesCipher_) throw std::logic_error("AES data processed before its keys were made");
  // The MAC is fed before decoding because destination may be the same buffer as source, and
  // decoding would overwrite the ciphertext.
  hmac_updateXL(macState_, source);
  aesCipher_->DecodeBuffer(source, destination);
  return source.size();
}

std::size_t TAESCryptoTransform::EncryptBuffer(std::span<const std::uint8_t> source,
                                               std::span<std::uint8_t> destination) {
  if (!aesCipher_) throw std::logic_error("AES data processed before its keys were made");
  aesCipher_->EncodeBuffer(source, destination);
  // The MAC covers the produced ciphertext, taking only source.size() bytes because destination
  // may be longer.
  hmac_updateXL(macState_, destination.first(source.size()));
  return source.size();
}

// The salt followed by the verifier, e.g. 16 + 2 = 18 bytes for 256-bit AES, matching
// GetFileStorageStartBlockSize.
std::vector<std::uint8_t> TAESCryptoTransform::GetFileStorageStartBlock() {
  std::vector<std::uint8_t> block = itemSalt_;
  block.insert(block.end(), passwordVerifier_.begin(), passwordVerifier_.end());
  return block;
}

void TAESCryptoTransform::LoadFileStorageStartBlock(platform::TStream& stream,
                                                    std::uint32_t offset) {
  Skip(stream, offset);
  std::vector<std::uint8_t> salt(SaltLength());
  ReadUpTo(stream, salt);
  // A salt equal to the held one keeps the cached keys, but StartKeys still restarts the cipher
  // and the HMAC.
  if (salt != itemSalt_) {
    itemSalt_ = std::move(salt);
    keysCurrent_ = false;
  }
  StartKeys();
  // The stored verifier must be read after StartKeys, which would otherwise overwrite it with the
  // derived one.
  ReadUpTo(stream, passwordVerifier_);
}

std::size_t TAESCryptoTransform::GetFileStorageStartBlockSize() const {
  return SaltLength() + VerifierLength;
}

std::vector<std::uint8_t> TAESCryptoTransform::GetFileStorageEndBlock() {
  if (vendorVersion_ == VendorVersionAE1) return {};
  std::array<std::uint8_t, MaxHashDigestLength> digest{};
  hmac_final(macState_, digest);
  // SHA-1 gives 20 bytes, and only the first 10 are kept as the item's code.
  std::copy_n(digest.begin(), MacLength, storedMac_.begin());
  return {storedMac_.begin(), storedMac_.end()};
}

void TAESCryptoTransform::LoadFileStorageEndBlock(platform::TStream& stream, std::uint32_t offset) {
  if (vendorVersion_ == VendorVersionAE1) return;
  Skip(stream, offset);
  ReadUpTo(stream, storedMac_);
}

std::size_t TAESCryptoTransform::GetFileStorageEndBlockSize() const {
  return vendorVersion_ == VendorVersionAE1 ? 0 : MacLength;
}

bool TAESCryptoTransform::IsDirItemCorrupted(const TDirItem& item, std::uint32_t crc32) {
  if (vendorVersion_ == VendorVersionAE1) return crc32 != item.Header.Crc32;
  std::array<std::uint8_t, MaxHashDigestLength> digest{};
  // Finishes the HMAC message. The comparison uses CRYPTO_memcmp, whose time does not depend on
  // where the bytes differ.
  hmac_final(macState_, digest);
  return CRYPTO_memcmp(digest.data(), storedMac_.data(), MacLength) != 0;
}

TZAExtraFieldDataBlock TAESCryptoTransform::GetExtraFieldData() const {
  // Key bytes to the strength byte: 16, 24 and 32 give 1, 2 and 3.
  const auto strength = static_cast<std::uint8_t>(aesKeyBytes_ / 8 - 1);
  return {.HeaderId = AesExtraFieldHeaderID,
          .BlockData = MakeAesExtraFieldData(vendorVersion_, strength, extraFieldMethod_)};
}

// Any value not listed, as well as caPkzipClassic, falls through to 0.
std::uint32_t AesKeySizeBits(TZACryptoAlgorithm algorithm) {
  switch (algorithm) {
    case caAES_128:
      return 128;
    case caAES_192:
      return 192;
    case caAES_256:
      return 256;
    case caPkzipClassic:
      break;
  }
  return 0;
}

bool IsAesItem(const TDirItem& item) {
  return item.IsEncrypted() && item.Header.VersionNeeded < AlternativeFormatVersion &&
         AesKeySizeBits(item.CryptoAlgorithm) != 0;
}

std::unique_ptr<TAESCryptoTransform> CreateAesReadTransform(const TDirItem& item,
                                                            std::uint16_t extraFieldMethod) {
  // A non-AES algorithm gives 0 bits, which makes the constructor throw std::invalid_argument.
  auto transform = std::make_unique<TAESCryptoTransform>(AesKeySizeBits(item.CryptoAlgorithm),
                                                         extraFieldMethod, VendorVersionRead);
  // Decryption mode makes GenerateKey wait for the item's salt.
  transform->Initialize(TCryptoTransformMode::Decryption, item);
  return transform;
}

}  // namespace kdt
