#pragma once

#include <cstdint>
#include <span>

#include "engine/crypto/HashDesc.h"

namespace kdt {

// The SHA-1 descriptor (FIPS 180): algorithm 3, "SHA1", 64-byte blocks, 20-byte digests.
const THashDesc& Sha1Descriptor();

inline constexpr std::size_t Sha1DigestLength = SHA_DIGEST_LENGTH;

// Iterations 2 and on of one PBKDF2 block under HMAC-SHA1: rounds times
// u = HMAC(u), block ^= u, where innerPad and outerPad are the SHA-1 states
// after the key's pad blocks.
void Sha1HmacIterate(const SHA_CTX& innerPad, const SHA_CTX& outerPad,
                     std::span<std::uint8_t, Sha1DigestLength> u,
                     std::span<std::uint8_t, Sha1DigestLength> block, std::uint32_t rounds);

}  // namespace kdt
