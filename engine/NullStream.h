#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Stream.h"

namespace kdt {

// The destination of a test: takes every byte and keeps none. Reads claim
// the full count without touching the buffer; every position is 0.
class TNullStream : public platform::TStream {
public:
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
};

}  // namespace kdt
