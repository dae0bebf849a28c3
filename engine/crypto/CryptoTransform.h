#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DirItem.h"
#include "engine/ZipRecords.h"
#include "engine/crypto/SecureBytes.h"
#include "platform/Stream.h"

namespace kdt {

enum class TCryptoTransformMode : std::uint8_t { Encryption = 0, Decryption = 1 };

// An encryption scheme applied to one item's data, made for the item and
// dropped when the item is done. Passwords are byte strings.
class TZACryptoTransform {
public:
  TZACryptoTransform() = default;
  TZACryptoTransform(const TZACryptoTransform&) = delete;
  TZACryptoTransform& operator=(const TZACryptoTransform&) = delete;
  virtual ~TZACryptoTransform() = default;

  virtual void GenerateKey(std::string_view password) = 0;
  virtual bool CheckPassword(std::string_view password, const TDirItem& item) = 0;
  virtual TSecureBytes GetKey() const = 0;
  virtual std::string GetPassword() const = 0;
  virtual void Initialize(TCryptoTransformMode mode, const TDirItem& /*item*/) { mode_ = mode; }
  // Forgets the password and the keys.
  virtual void Reset() = 0;

  // Processes all of source into the start of destination, which is the same
  // buffer or does not overlap it and is at least as long; returns the count.
  virtual std::size_t DecryptBuffer(std::span<const std::uint8_t> source,
                                    std::span<std::uint8_t> destination) = 0;
  virtual std::size_t EncryptBuffer(std::span<const std::uint8_t> source,
                                    std::span<std::uint8_t> destination) = 0;

  // The blocks the scheme stores before and after an item's data. Load moves
  // the stream by offset from its position, then reads the block.
  virtual std::vector<std::uint8_t> GetFileStorageStartBlock() = 0;
  virtual void LoadFileStorageStartBlock(platform::TStream& stream, std::uint32_t offset) = 0;
  virtual std::size_t GetFileStorageStartBlockSize() const = 0;
  virtual std::vector<std::uint8_t> GetFileStorageEndBlock() = 0;
  virtual void LoadFileStorageEndBlock(platform::TStream& stream, std::uint32_t offset) = 0;
  virtual std::size_t GetFileStorageEndBlockSize() const = 0;

  // Whether the item fails the scheme's integrity check; crc32 is that of
  // the data produced.
  virtual bool IsDirItemCorrupted(const TDirItem& item, std::uint32_t crc32) = 0;
  virtual TZAExtraFieldDataBlock GetExtraFieldData() const = 0;

  TCryptoTransformMode Mode() const { return mode_; }

private:
  TCryptoTransformMode mode_ = TCryptoTransformMode::Encryption;
};

}  // namespace kdt
