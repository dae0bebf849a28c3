#include "engine/crypto/Pbkdf2.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "engine/crypto/CryptoError.h"
#include "engine/crypto/Hmac.h"

namespace kdt {
namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::array<std::uint8_t, 4> BigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> RandomSalt(std::size_t length) {
  std::vector<std::uint8_t> salt(length);
  if (length > 0) {
    CheckCrypto(RAND_bytes(salt.data(), static_cast<int>(length)), "Random salt");
  }
  return salt;
}

}  // namespace

int PBKDF2(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
           std::span<std::uint8_t> output, const THashRegistry& hashes) {
  const THashDesc* hash = hashes.FindById(HashAlgorithmSha1);
  if (hash == nullptr) return Pbkdf2Result::HashNotRegistered;
  if (hash->DigestLength == 0) return Pbkdf2Result::EmptyDigest;

  THMAC_Context prf;
  hmac_init(prf, *hash, BytesOf(password));
  std::array<std::uint8_t, MaxHashDigestLength> u{};
  std::array<std::uint8_t, MaxHashDigestLength> block{};
  const auto uDigest = std::span(u).first(hash->DigestLength);
  std::uint32_t blockIndex = 1;
  for (std::size_t done = 0; done < output.size(); done += hash->DigestLength, ++blockIndex) {
    hmac_restart(prf);
    hmac_updateXL(prf, salt);
    hmac_updateXL(prf, BigEndian(blockIndex));
    hmac_final(prf, uDigest);
    block = u;
    for (std::uint32_t round = 1; round < iterations; ++round) {
      hmac_restart(prf);
      hmac_updateXL(prf, uDigest);
      hmac_final(prf, uDigest);
      for (std::size_t i = 0; i < uDigest.size(); ++i) block[i] ^= u[i];
    }
    const std::size_t take = std::min<std::size_t>(hash->DigestLength, output.size() - done);
    std::copy_n(block.begin(), take, output.begin() + static_cast<std::ptrdiff_t>(done));
  }
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(block.data(), block.size());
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
  if (PBKDF2(password, salt_, iterations_, key) != Pbkdf2Result::Ok) {
    throw std::logic_error("SHA-1 is missing from the hash registry");
  }
  return key;
}

}  // namespace kdt
