/*
 * Keeps a stream's bytes in a vector, with a separate 64-bit position that may lie past the end.
 * Read copies from the position, Write grows the vector to cover position plus count before
 * copying, Seek only moves the position, and SetSize resizes and pulls the position back inside.
 * Allocation failures come out as EWriteError.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/Exception.h"

namespace kdt::platform {

namespace {

// Growth that the allocator refuses is a failed write, like a full disk.
void Resize(std::vector<std::uint8_t>& data, std::int64_t size) {
  try {
    data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EWriteError();
  } catch (const std::length_error&) {
    throw EWriteError();
  }
}

}  // namespace

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::int64_t size = Size();
  // A position at or past the end, left by a seek, reads nothing rather than failing.
  if (count == 0 || position_ >= size) return 0;
  const std::size_t done = std::min(count, static_cast<std::size_t>(size - position_));
  std::memcpy(buffer, data_.data() + position_, done);
  position_ += static_cast<std::int64_t>(done);
  return done;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::int64_t end = 0;
  // A count beyond the int64 range, or a sum past its maximum, cannot be a position, so the write
  // fails before any byte moves.
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_add_overflow(position_, static_cast<std::int64_t>(count), &end)) {
    throw EWriteError();
  }
  // A gap left by a seek past the end reads as zeros.
  if (end > Size()) Resize(data_, end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                            : origin == SeekOrigin::Current ? position_
                                                            : Size();
  std::int64_t target = 0;
  // A target past the end is accepted; only a negative target or an overflowing sum throws
  // ESeekError.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) throw ESeekError();
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EWriteError();
  Resize(data_, size);
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

}  // namespace kdt::platform
