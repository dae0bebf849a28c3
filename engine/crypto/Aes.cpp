/*
 * Counter-mode AES over an OpenSSL ECB context keyed once in the constructor. RefillKeyStream
 * writes counter blocks into keyStream_ and encrypts them in place, up to 256 blocks a batch.
 * EncodeBuffer XORs the data with that key stream and refills only once it is used up, so
 * counter_, position_ and keyStreamLength_ carry the stream across calls. The destructor wipes the
 * key stream.
 */
#include "engine/crypto/Aes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "engine/crypto/CryptoError.h"

namespace kdt {
namespace {

const EVP_CIPHER* EcbFor(std::size_t keyLength) {
  switch (keyLength) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      throw std::invalid_argument("AES key must be 16, 24 or 32 bytes");
  }
}

// Eight bytes at a time: a byte loop would cap counter mode far below the
// block cipher's speed.
void XorKeyStream(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out,
                  std::size_t count) {
  std::size_t i = 0;
  // For count 20 the word loop covers bytes 0 to 15 and the byte loop the last 4; memcpy lets the
  // pointers have any alignment.
  for (; i + sizeof(std::uint64_t) <= count; i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::uint64_t keyWord = 0;
    std::memcpy(&word, in + i, sizeof word);
    std::memcpy(&keyWord, key + i, sizeof keyWord);
    word ^= keyWord;
    std::memcpy(out + i, &word, sizeof word);
  }
  for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ key[i]);
}

// Written out byte by byte so the compiler merges the stores into one word.
void PutCounterBlock(std::uint8_t* block, std::uint64_t counter) {
  block[0] = static_cast<std::uint8_t>(counter);
  block[1] = static_cast<std::uint8_t>(counter >> 8);
  block[2] = static_cast<std::uint8_t>(counter >> 16);
  block[3] = static_cast<std::uint8_t>(counter >> 24);
  block[4] = static_cast<std::uint8_t>(counter >> 32);
  block[5] = static_cast<std::uint8_t>(counter >> 40);
  block[6] = static_cast<std::uint8_t>(counter >> 48);
  block[7] = static_cast<std::uint8_t>(counter >> 56);
  std::memset(block + 8, 0, 8);
}

}  // namespace

void TCipher_Rijndael::ContextFree::operator()(EVP_CIPHER_CTX* context) const {
  EVP_CIPHER_CTX_free(context);
}

// context_ is already a constructed member when EcbFor or CheckCrypto throws, so the context is
// freed on any failure here.
TCipher_Rijndael::TCipher_Rijndael(std::span<const std::uint8_t> key)
    : context_(EVP_CIPHER_CTX_new()) {
  const EVP_CIPHER* cipher = EcbFor(key.size());
  if (!context_) throw ECryptoError("AES context allocation");
  CheckCrypto(EVP_EncryptInit_ex(context_.get(), cipher, nullptr, key.data(), nullptr),
              "AES key set-up");
  // With padding off, EncryptUpdate writes exactly the input length for whole blocks, which both
  // callers pass.
  CheckCrypto(EVP_CIPHER_CTX_set_padding(context_.get(), 0), "AES key set-up");
}

TCipher_Rijndael::~TCipher_Rijndael() {
  OPENSSL_cleanse(keyStream_.data(), keyStream_.size());
}

void TCipher_Rijndael::EncryptInPlace(std::span<std::uint8_t> blocks) {
  int written = 0;
  CheckCrypto(EVP_EncryptUpdate(context_.get(), blocks.data(), &written, blocks.data(),
                                static_cast<int>(blocks.size())),
              "AES encryption");
}

void TCipher_Rijndael::EncryptBlock(std::span<const std::uint8_t, BlockSize> source,
                                    std::span<std::uint8_t, BlockSize> destination) {
  std::ranges::copy(source, destination.begin());
  EncryptInPlace(destination);
}

void TCipher_Rijndael::RefillKeyStream(std::size_t bytesWanted) {
  // Rounded up to whole blocks and capped at the batch: 40 bytes wanted gives 3 blocks (48 bytes),
  // and 10000 gives 256.
  const std::size_t blocks = std::min((bytesWanted + BlockSize - 1) / BlockSize, BatchBlocks);
  std::uint64_t counter = counter_;
  for (std::uint8_t* block = keyStream_.data(); block != keyStream_.data() + blocks * BlockSize;
       block += BlockSize) {
    // Pre-increment makes the first block of a fresh cipher use counter 1.
    PutCounterBlock(block, ++counter);
  }
  counter_ = counter;
  keyStreamLength_ = blocks * BlockSize;
  position_ = 0;
  EncryptInPlace(std::span(keyStream_).first(keyStreamLength_));
}

void TCipher_Rijndael::EncodeBuffer(std::span<const std::uint8_t> source,
                                    std::span<std::uint8_t> destination) {
  if (destination.size() < source.size()) {
    throw std::invalid_argument("AES destination shorter than its source");
  }
  std::size_t done = 0;
  while (done < source.size()) {
    // Leftover key stream is used before any refill: a 10-byte call leaves 6 bytes of its one
    // block, and a following 20-byte call uses those 6, then refills one block for the other 14.
    if (position_ == keyStreamLength_) RefillKeyStream(source.size() - done);
    const std::size_t take = std::min(keyStreamLength_ - position_, source.size() - done);
    // Each word is read before it is written at the same offset, so source and destination may be
    // one buffer.
    XorKeyStream(source.data() + done, keyStream_.data() + position_, destination.data() + done,
                 take);
    position_ += take;
    done += take;
  }
}

void TCipher_Rijndael::DecodeBuffer(std::span<const std::uint8_t> source,
                                    std::span<std::uint8_t> destination) {
  // XOR with the same key stream undoes itself, so decoding is encoding.
  EncodeBuffer(source, destination);
}

}  // namespace kdt
