#include "engine/crypto/ZipCrypto.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include "engine/ZipRecords.h"

namespace kdt {
namespace {

// zlib's table of the ZIP CRC-32; the key update needs single table steps
// without the pre- and post-inversion of crc32().
const z_crc_t* const CrcTable = get_crc_table();

std::uint32_t CrcStep(std::uint32_t key, std::uint8_t b) {
  return CrcTable[(key ^ b) & 0xFF] ^ (key >> 8);
}

std::uint8_t DecryptByte(TZipKey& keys, std::uint8_t cipher) {
  const auto plain = static_cast<std::uint8_t>(cipher ^ keys.StreamByte());
  keys.Update(plain);
  return plain;
}

}  // namespace

TZipKey::~TZipKey() {
  OPENSSL_cleanse(this, sizeof *this);
}

void TZipKey::Update(std::uint8_t plain) {
  Key0 = CrcStep(Key0, plain);
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813 + 1;
  Key2 = CrcStep(Key2, static_cast<std::uint8_t>(Key1 >> 24));
}

std::uint8_t TZipKey::StreamByte() const {
  const std::uint32_t t = Key2 | 2;
  return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

TZipKey ZipEncryptKeyInit(std::string_view password) {
  TZipKey keys;
  for (const char c : password) keys.Update(static_cast<std::uint8_t>(c));
  return keys;
}

void ZipKeyInit(std::string_view password, TZipKey& keys, TZipKeyHeader& header) {
  keys = ZipEncryptKeyInit(password);
  ZipDecryptBuffer(header, keys);
}

void ZipDecryptBuffer(std::span<std::uint8_t> buffer, TZipKey& keys) {
  // Byte stores may alias the caller's keys; a local copy stays in registers.
  TZipKey working = keys;
  for (std::uint8_t& b : buffer) b = DecryptByte(working, b);
  keys = working;
}

bool ZipInitPassword(platform::TStream& stream, std::string_view password, std::uint16_t flags,
                     std::uint16_t time, std::uint32_t crc, TZipKey& keys) {
  TZipKeyHeader header{};
  stream.ReadBuffer(header.data(), header.size());
  ZipKeyInit(password, keys, header);
  const auto expected = (flags & GeneralFlag::DataDescriptor) != 0
                            ? static_cast<std::uint8_t>(time >> 8)
                            : static_cast<std::uint8_t>(crc >> 24);
  const bool fits = header.back() == expected;
  OPENSSL_cleanse(header.data(), header.size());
  return fits;
}

}  // namespace kdt
