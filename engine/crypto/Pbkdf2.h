#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/crypto/HashRegistry.h"
#include "engine/crypto/SecureBytes.h"

namespace kdt {

namespace Pbkdf2Result {
inline constexpr int Ok = 0;
inline constexpr int HashNotRegistered = 1;
inline constexpr int EmptyDigest = 2;
}  // namespace Pbkdf2Result

// PBKDF2 (RFC 2898) with HMAC over hash number 3 (SHA-1) of the registry:
// fills output with the first output.size() bytes of blocks 1, 2, ...
// An iteration count of 0 counts as 1. Returns a Pbkdf2Result value.
int PBKDF2(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
           std::span<std::uint8_t> output, const THashRegistry& hashes = BuiltInHashes());

// A password, an iteration count and a salt, from which keys are drawn.
class TPBKDF2 {
public:
  // A fresh salt of saltLength bytes from the system's random source.
  TPBKDF2(std::string_view password, std::uint32_t iterations, std::size_t saltLength);
  TPBKDF2(std::string_view password, std::uint32_t iterations, std::span<const std::uint8_t> salt);

  // The first count bytes of the derivation.
  TSecureBytes GetKeyBytes(std::size_t count) const;
  std::vector<std::uint8_t> GetSaltValue() const { return salt_; }

private:
  TSecureBytes password_;
  std::uint32_t iterations_;
  std::vector<std::uint8_t> salt_;
};

}  // namespace kdt
