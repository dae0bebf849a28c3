#include "engine/crypto/ZipCrypto.h"

#include <openssl/crypto.h>

#include <array>

#include "engine/ZipRecords.h"

namespace kdt {
namespace {

// The ZIP CRC-32 table, for the single table steps of the key update (no
// pre- and post-inversion); built at compile time so the decryption loop
// indexes a fixed address.
constexpr std::array<std::uint32_t, 256> CrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t CrcStep(std::uint32_t key, std::uint8_t b) {
  return CrcTable[(key ^ b) & 0xFF] ^ (key >> 8);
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
  // The cipher is serial, one dependency chain through all three keys per
  // byte: kept in locals (byte stores may alias the caller's keys) with
  // nothing on the chain but the table steps, so it runs at that chain's latency.
  std::uint32_t key0 = keys.Key0;
  std::uint32_t key1 = keys.Key1;
  std::uint32_t key2 = keys.Key2;
  for (std::uint8_t& b : buffer) {
    const std::uint32_t t = key2 | 2;
    const auto plain = static_cast<std::uint8_t>(b ^ ((t * (t ^ 1)) >> 8));
    b = plain;
    key0 = CrcStep(key0, plain);
    key1 = (key1 + (key0 & 0xFF)) * 134775813 + 1;
    key2 = CrcStep(key2, static_cast<std::uint8_t>(key1 >> 24));
  }
  keys.Key0 = key0;
  keys.Key1 = key1;
  keys.Key2 = key2;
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
