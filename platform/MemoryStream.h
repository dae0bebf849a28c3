/*
 * Declares a TStream kept wholly in memory, as a byte vector plus a separate position. Size is the
 * vector's length. Memory exposes the bytes directly and is valid until the next growth or Clear.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Stream.h"

namespace kdt::platform {

// A stream over a growable buffer in memory.
class TMemoryStream : public TStream {
public:
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::uint8_t* Memory() const { return data_.data(); }
  void Clear();

private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

}  // namespace kdt::platform
