/*
 * Derives keys with PBKDF2 over HMAC-SHA1. The password keys one HMAC state, and each output block
 * is computed from a copy of it. SHA-1 blocks run through Sha1HmacIterate, other hashes through
 * the generic loop. When there are at least two blocks and 256 iterations, a second core takes the
 * later half. TPBKDF2 holds a password, a salt and an iteration count, and derives bytes on
 * request.
 */
#include "engine/crypto/Pbkdf2.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "engine/crypto/CryptoError.h"
#include "engine/crypto/Hmac.h"
#include "engine/crypto/Sha1.h"
#include "platform/SecondCore.h"

namespace kdt {
namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// E.g. block number 1 becomes 00 00 00 01.
std::array<std::uint8_t, 4> BigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Below this many iterations a block costs less than handing it over.
constexpr std::uint32_t ParallelIterations = 256;

// Block number index of the derivation (RFC 2898's F), cut to out's length.
void DeriveBlock(const THMAC_Context& key, std::span<const std::uint8_t> salt,
                 std::uint32_t iterations, std::uint32_t index, std::span<std::uint8_t> out) {
  // A private copy, so the two cores never share a running state while the keyed pad states are
  // reused.
  THMAC_Context prf = key;
  std::array<std::uint8_t, MaxHashDigestLength> u{};
  std::array<std::uint8_t, MaxHashDigestLength> block{};
  const auto uDigest = std::span(u).first(prf.Hash->DigestLength);
  hmac_restart(prf);
  hmac_updateXL(prf, salt);
  hmac_updateXL(prf, BigEndian(index));
  hmac_final(prf, uDigest);
  block = u;
  // The first U is already computed, so 1,000 iterations leave 999 rounds. A count of 0 gives one
  // U, the same as 1.
  const std::uint32_t rounds = iterations > 0 ? iterations - 1 : 0;
  // Compares by address with the built-in SHA-1 descriptor.
  if (prf.Hash == &Sha1Descriptor()) {
    Sha1HmacIterate(prf.InnerPad.Sha1, prf.OuterPad.Sha1, std::span(u).first<Sha1DigestLength>(),
                    std::span(block).first<Sha1DigestLength>(), rounds);
  } else {
    for (std::uint32_t round = 0; round < rounds; ++round) {
      hmac_restart(prf);
      hmac_updateXL(prf, uDigest);
      hmac_final(prf, uDigest);
      // T is the XOR of every U produced.
      for (std::size_t i = 0; i < uDigest.size(); ++i) block[i] ^= u[i];
    }
  }
  // out is at most one digest long. For 66 bytes the four blocks give 20, 20, 20 and 6.
  std::copy_n(block.begin(), out.size(), out.begin());
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(block.data(), block.size());
}

std::vector<std::uint8_t> RandomSalt(std::size_t length) {
  std::vector<std::uint8_t> salt(length);
  if (length > 0) {
    // RAND_bytes gives 1 on success, and anything else throws ECryptoError.
    CheckCrypto(RAND_bytes(salt.data(), static_cast<int>(length)), "Random salt");
  }
  return salt;
}

}  // namespace

int PBKDF2(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
           std::span<std::uint8_t> output, const THashRegistry& hashes) {
  // Always hash number 3 of the given registry, whatever else it holds.
  const THashDesc* hash = hashes.FindById(HashAlgorithmSha1);
  if (hash == nullptr) return Pbkdf2Result::HashNotRegistered;
  if (hash->DigestLength == 0) return Pbkdf2Result::EmptyDigest;

  THMAC_Context prf;
  hmac_init(prf, *hash, BytesOf(password));
  // Rounds up, e.g. 66 bytes over 20-byte digests gives 4 blocks. Empty output gives 0.
  const std::size_t blocks = (output.size() + hash->DigestLength - 1) / hash->DigestLength;
  const auto deriveBlocks = [&](std::size_t first, std::size_t last) {
    for (std::size_t index = first; index < last; ++index) {
      const std::size_t offset = index * hash->DigestLength;
      // Block numbers start at 1, as the derivation defines them.
      DeriveBlock(prf, salt, iterations, static_cast<std::uint32_t>(index + 1),
                  output.subspan(offset, std::min<std::size_t>(hash->DigestLength,
                                                               output.size() - offset)));
    }
  };
  // The blocks are independent: a second core takes the later half of them.
  if (blocks >= 2 && iterations >= ParallelIterations) {
    // Example: 4 blocks split at 2, so this thread does blocks 0 and 1 and the second core does 2
    // and 3. With 3 blocks the second core does only block 2.
    const std::size_t split = (blocks + 1) / 2;
    auto later = platform::RunOnSecondCore([&] { deriveBlocks(split, blocks); });
    // The other core's work captures prf and output by reference, so it must end before this frame
    // unwinds.
    try {
      deriveBlocks(0, split);
    } catch (...) {
      later.wait();  // it works on this frame's output
      throw;
    }
    // Waits for the later half before returning, so output is complete.
    later.get();
  } else {
    deriveBlocks(0, blocks);
  }
  return Pbkdf2Result::Ok;
}

TPBKDF2::TPBKDF2(std::string_view password, std::uint32_t iterations, std::size_t saltLength)
    : TPBKDF2(password, iterations, RandomSalt(saltLength)) {}

TPBKDF2::TPBKDF2(std::string_view password, std::uint32_t iterations,
                 std::span<const std::uint8_t> salt)
    : password_(password.begin(), password.end()),
      iterations_(iterations),
      salt_(salt.begin(), salt.end()) {}

TSecureBytes TPBKDF2::GetKeyBytes(std::size_t count) const {
  TSecureBytes key(count);
  const std::string_view password(reinterpret_cast<const char*>(password_.data()),
                                  password_.size());
  // Any nonzero result, including an empty digest, becomes this std::logic_error.
  if (PBKDF2(password, salt_, iterations_, key) != Pbkdf2Result::Ok) {
    throw std::logic_error("SHA-1 is missing from the hash registry");
  }
  return key;
}

}  // namespace kdt
