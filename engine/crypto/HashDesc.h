#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <openssl/sha.h>

namespace kdt {

// Numbers of the hash registry; SHA-1 is the only hash the engine registers.
using THashAlgorithm = std::uint8_t;
inline constexpr THashAlgorithm HashAlgorithmSha1 = 3;

// What a descriptor must carry to be accepted by a registry.
inline constexpr std::uint16_t HashDescSignature = 0x3D7A;
inline constexpr std::uint16_t HashDescSize = 80;
inline constexpr std::uint32_t HashDescVersion = 0x00010003;
inline constexpr std::size_t HashNameMaxLength = 19;

// The largest block and digest among the hashes this build can run.
inline constexpr std::size_t MaxHashBlockLength = 64;
inline constexpr std::size_t MaxHashDigestLength = 20;

// The running state of any registered hash. Plain data, so that HMAC and
// PBKDF2 can restart a message by copying a state instead of rehashing a key.
union THashContext {
  SHA_CTX Sha1;
};

// What the HMAC and PBKDF2 code need to know of a hash.
struct THashDesc {
  std::uint16_t Signature = 0;
  std::uint16_t DescriptorSize = 0;
  std::uint32_t Version = 0;
  std::uint16_t BlockLength = 0;
  std::uint16_t DigestLength = 0;
  void (*Init)(THashContext& context) = nullptr;
  void (*Update)(THashContext& context, std::span<const std::uint8_t> bytes) = nullptr;
  // Writes DigestLength bytes.
  void (*Final)(THashContext& context, std::span<std::uint8_t> digest) = nullptr;
  THashAlgorithm Algorithm = 0;
  std::string_view Name;
};

}  // namespace kdt
