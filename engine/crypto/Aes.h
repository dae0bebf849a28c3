#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <openssl/types.h>

namespace kdt {

// The AES block cipher (FIPS-197) run in the counter mode (cmCTR) of the
// WinZip AES scheme: a little-endian counter in the first 8 bytes of the
// counter block, the rest zero, and the first key-stream block made from
// counter value 1. That is the only mode the engine runs.
class TCipher_Rijndael {
public:
  static constexpr std::size_t BlockSize = 16;

  // A key of 16, 24 or 32 bytes (AES-128, -192, -256); other lengths throw
  // std::invalid_argument. The counter starts from the beginning.
  explicit TCipher_Rijndael(std::span<const std::uint8_t> key);
  TCipher_Rijndael(const TCipher_Rijndael&) = delete;
  TCipher_Rijndael& operator=(const TCipher_Rijndael&) = delete;
  ~TCipher_Rijndael();

  // One block through the block cipher alone, outside the counter stream.
  void EncryptBlock(std::span<const std::uint8_t, BlockSize> source,
                    std::span<std::uint8_t, BlockSize> destination);

  // Counter mode, the same in both directions. The state carries over, so
  // consecutive calls equal one call over the joined bytes. Source and
  // destination are the same buffer or do not overlap; the destination holds
  // at least the source's size (std::invalid_argument otherwise).
  void EncodeBuffer(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);
  void DecodeBuffer(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

private:
  // Key stream is made this many blocks at a time, so the block cipher runs
  // over long batches instead of once per 16 bytes.
  static constexpr std::size_t BatchBlocks = 256;

  struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const;
  };

  void EncryptInPlace(std::span<std::uint8_t> blocks);
  void RefillKeyStream(std::size_t bytesWanted);

  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context_;
  std::array<std::uint8_t, BatchBlocks * BlockSize> keyStream_{};
  std::size_t keyStreamLength_ = 0;
  std::size_t position_ = 0;
  std::uint64_t counter_ = 0;
};

}  // namespace kdt
