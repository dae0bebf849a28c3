// The digest-context interface of the library cannot copy a state without a
// heap allocation, and PBKDF2 restarts two states per iteration; the plain
// SHA-1 functions copy as plain data, which halves the cost of a derivation.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "engine/crypto/Sha1.h"

#include <array>
#include <cstring>

#include <openssl/crypto.h>

namespace kdt {
namespace {

void Sha1Init(THashContext& context) {
  context.Sha1 = {};
  SHA1_Init(&context.Sha1);
}

void Sha1Update(THashContext& context, std::span<const std::uint8_t> bytes) {
  SHA1_Update(&context.Sha1, bytes.data(), bytes.size());
}

void Sha1Final(THashContext& context, std::span<std::uint8_t> digest) {
  SHA1_Final(digest.data(), &context.Sha1);
}

constexpr THashDesc Sha1{.Signature = HashDescSignature,
                         .DescriptorSize = HashDescSize,
                         .Version = HashDescVersion,
                         .BlockLength = SHA_CBLOCK,
                         .DigestLength = SHA_DIGEST_LENGTH,
                         .Init = Sha1Init,
                         .Update = Sha1Update,
                         .Final = Sha1Final,
                         .Algorithm = HashAlgorithmSha1,
                         .Name = "SHA1"};

}  // namespace

const THashDesc& Sha1Descriptor() {
  return Sha1;
}

void Sha1HmacIterate(const SHA_CTX& innerPad, const SHA_CTX& outerPad,
                     std::span<std::uint8_t, Sha1DigestLength> u,
                     std::span<std::uint8_t, Sha1DigestLength> block, std::uint32_t rounds) {
  // Each hash is over one pad block and a 20-byte message, so its last block
  // is the message, the end marker and a fixed bit length (64 + 20) * 8: one
  // compression, with no buffering or padding done by the library.
  alignas(16) std::array<std::uint8_t, SHA_CBLOCK> message{};
  constexpr std::uint32_t BitLength = (SHA_CBLOCK + Sha1DigestLength) * 8;
  message[Sha1DigestLength] = 0x80;
  message[SHA_CBLOCK - 2] = static_cast<std::uint8_t>(BitLength >> 8);
  message[SHA_CBLOCK - 1] = static_cast<std::uint8_t>(BitLength);
  std::memcpy(message.data(), u.data(), Sha1DigestLength);

  const auto storeDigest = [&message](const SHA_CTX& state) {
    const std::array<std::uint32_t, 5> words{state.h0, state.h1, state.h2, state.h3, state.h4};
    for (std::size_t i = 0; i < words.size(); ++i) {
      message[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
      message[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
      message[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
      message[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
    }
  };
  std::array<std::uint8_t, Sha1DigestLength> sum{};
  std::memcpy(sum.data(), block.data(), sum.size());
  // The compression reads and writes only the chaining words of a state.
  const auto restart = [](SHA_CTX& state, const SHA_CTX& pad) {
    state.h0 = pad.h0;
    state.h1 = pad.h1;
    state.h2 = pad.h2;
    state.h3 = pad.h3;
    state.h4 = pad.h4;
  };
  SHA_CTX state = innerPad;
  for (std::uint32_t round = 0; round < rounds; ++round) {
    restart(state, innerPad);
    SHA1_Transform(&state, message.data());
    storeDigest(state);
    restart(state, outerPad);
    SHA1_Transform(&state, message.data());
    storeDigest(state);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] ^= message[i];
  }
  std::memcpy(u.data(), message.data(), Sha1DigestLength);
  std::memcpy(block.data(), sum.data(), sum.size());
  OPENSSL_cleanse(message.data(), message.size());
  OPENSSL_cleanse(sum.data(), sum.size());
  OPENSSL_cleanse(&state, sizeof state);
}

}  // namespace kdt
