/*
 * Computes HMAC over any registered hash. hmac_init must run first: it fits the key to one block
 * and stores the hash states after the key's inner and outer pad blocks. Running starts as a copy
 * of the inner state, and updates feed it. hmac_final finishes the inner digest and hashes it
 * onward from the outer state, and hmac_restart copies the inner state back for the next message.
 */
#include "engine/crypto/Hmac.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <openssl/crypto.h>

namespace kdt {
namespace {

constexpr std::uint8_t InnerPadByte = 0x36;
constexpr std::uint8_t OuterPadByte = 0x5C;

const THashDesc& KeyedHash(const THMAC_Context& state) {
  if (state.Hash == nullptr) throw std::logic_error("HMAC state used before hmac_init");
  return *state.Hash;
}

// keyBlock is already zero-padded to the hash's block length, so the whole block is hashed. The
// padded copy is wiped before returning.
void StartPad(THashContext& context, const THashDesc& hash, std::span<const std::uint8_t> keyBlock,
              std::uint8_t padByte) {
  std::array<std::uint8_t, MaxHashBlockLength> padded{};
  std::ranges::transform(keyBlock, padded.begin(), [padByte](std::uint8_t b) {
    return static_cast<std::uint8_t>(b ^ padByte);
  });
  hash.Init(context);
  hash.Update(context, std::span(padded).first(keyBlock.size()));
  OPENSSL_cleanse(padded.data(), padded.size());
}

}  // namespace

// Wipes all three hash states; the Hash pointer is not secret.
THMAC_Context::~THMAC_Context() {
  OPENSSL_cleanse(&Running, sizeof Running);
  OPENSSL_cleanse(&InnerPad, sizeof InnerPad);
  OPENSSL_cleanse(&OuterPad, sizeof OuterPad);
}

void hmac_init(THMAC_Context& state, const THashDesc& hash, std::span<const std::uint8_t> key) {
  // These bounds keep every fixed array in range. A hashed key's digest must fit in the key block.
  if (hash.BlockLength > MaxHashBlockLength || hash.DigestLength > MaxHashDigestLength ||
      hash.DigestLength > hash.BlockLength) {
    throw std::invalid_argument("HMAC over a hash of unsupported block or digest length");
  }
  std::array<std::uint8_t, MaxHashBlockLength> keyBlock{};
  // For SHA-1, whose block is 64 bytes, a 70-byte key becomes its 20-byte digest followed by
  // zeros.
  if (key.size() > hash.BlockLength) {
    THashContext digestOfKey{};
    hash.Init(digestOfKey);
    hash.Update(digestOfKey, key);
    hash.Final(digestOfKey, std::span(keyBlock).first(hash.DigestLength));
    OPENSSL_cleanse(&digestOfKey, sizeof digestOfKey);
  } else {
    std::ranges::copy(key, keyBlock.begin());
  }
  const auto block = std::span(keyBlock).first(hash.BlockLength);
  StartPad(state.InnerPad, hash, block, InnerPadByte);
  StartPad(state.OuterPad, hash, block, OuterPadByte);
  OPENSSL_cleanse(keyBlock.data(), keyBlock.size());
  state.Hash = &hash;
  state.Running = state.InnerPad;
}

void hmac_restart(THMAC_Context& state) {
  // Called only for its check that the state was keyed.
  KeyedHash(state);
  state.Running = state.InnerPad;
}

void hmac_updateXL(THMAC_Context& state, std::span<const std::uint8_t> bytes) {
  KeyedHash(state).Update(state.Running, bytes);
}

void hmac_final(THMAC_Context& state, std::span<std::uint8_t> digest) {
  const THashDesc& hash = KeyedHash(state);
  if (digest.size() < hash.DigestLength)
    throw std::invalid_argument("HMAC digest buffer too small");
  std::array<std::uint8_t, MaxHashDigestLength> inner{};
  const auto innerDigest = std::span(inner).first(hash.DigestLength);
  hash.Final(state.Running, innerDigest);
  // Running now continues from the outer pad, so once this returns the message is finished and a
  // new one needs hmac_restart.
  state.Running = state.OuterPad;
  hash.Update(state.Running, innerDigest);
  hash.Final(state.Running, digest.first(hash.DigestLength));
  OPENSSL_cleanse(inner.data(), inner.size());
}

}  // namespace kdt
