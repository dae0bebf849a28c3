#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Stream.h"

// The traditional PKWARE encryption (APPNOTE 6.1), decrypting side.
namespace kdt {

inline constexpr std::size_t ZipKeyHeaderSize = 12;
using TZipKeyHeader = std::array<std::uint8_t, ZipKeyHeaderSize>;

// The three keys of the stream cipher, at their initial values until a
// password is fed in. Wiped when they go.
struct TZipKey {
  std::uint32_t Key0 = 0x12345678;
  std::uint32_t Key1 = 0x23456789;
  std::uint32_t Key2 = 0x34567890;

  TZipKey() = default;
  TZipKey(const TZipKey&) = default;
  TZipKey& operator=(const TZipKey&) = default;
  ~TZipKey();

  // Advances the keys over one plain-text byte.
  void Update(std::uint8_t plain);
  // The byte the next cipher-text byte is xored with.
  std::uint8_t StreamByte() const;
};

// The keys after the password's bytes.
TZipKey ZipEncryptKeyInit(std::string_view password);

// Keys from the password, then the header decrypted in place with them; the
// keys are then ready for the item's data.
void ZipKeyInit(std::string_view password, TZipKey& keys, TZipKeyHeader& header);

// Decrypts in place, advancing the keys: an item's bytes must pass through
// one key set in order, across all chunks.
void ZipDecryptBuffer(std::span<std::uint8_t> buffer, TZipKey& keys);

// Reads the 12-byte header at the stream's position (a short read throws the
// stream's EReadError) and returns whether its check byte fits the password:
// the high byte of time when flags has bit 3 (data descriptor), otherwise the
// high byte of crc. The stream is left after the header, the keys set for the data.
bool ZipInitPassword(platform::TStream& stream, std::string_view password, std::uint16_t flags,
                     std::uint16_t time, std::uint32_t crc, TZipKey& keys);

}  // namespace kdt
