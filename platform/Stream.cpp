#include "platform/Stream.h"

#include <algorithm>
#include <vector>

#include "platform/Exception.h"

namespace kdt::platform {

namespace {
constexpr std::int64_t kCopyBufferSize = 64 * 1024;
}

std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, SeekOrigin::Current);
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Begin);
  return size;
}

// Read and Write may move fewer bytes than asked (a pipe, a capped system
// call), so both loop until the stream has nothing more to give or take.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const std::size_t done = Read(bytes, count);
    if (done == 0) throw EReadError();
    bytes += done;
    count -= done;
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const std::size_t done = Write(bytes, count);
    if (done == 0) throw EWriteError();
    bytes += done;
    count -= done;
  }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count < 0) throw EReadError();
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kCopyBufferSize)));
  for (std::int64_t left = count; left > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min(left, kCopyBufferSize));
    source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    left -= static_cast<std::int64_t>(chunk);
  }
  return count;
}

}  // namespace kdt::platform
