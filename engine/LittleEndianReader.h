#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kdt {

// A cursor over a byte span that reads little-endian integers. Reading past
// the end yields 0 and clears Ok() for good, so a caller reads a whole record
// and tests once.
class TLittleEndianReader {
 public:
  explicit TLittleEndianReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  bool Ok() const noexcept { return ok_; }
  std::size_t Remaining() const noexcept { return bytes_.size() - position_; }

  std::uint8_t U8() noexcept { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() noexcept { return Take(8); }

  void Skip(std::size_t count) noexcept { Bytes(count); }

  // The next count bytes, or an empty span when fewer remain.
  std::span<const std::uint8_t> Bytes(std::size_t count) noexcept {
    if (!Claim(count)) return {};
    const auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

 private:
  bool Claim(std::size_t count) noexcept {
    if (ok_ && count > Remaining()) ok_ = false;
    return ok_;
  }

  std::uint64_t Take(std::size_t width) noexcept {
    const auto field = Bytes(width);
    std::uint64_t value = 0;
    for (std::size_t i = field.size(); i-- > 0;) value = (value << 8) | field[i];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace kdt
