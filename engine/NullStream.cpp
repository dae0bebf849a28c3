/*
 * Discards everything: reads and writes report the full count as done, every seek answers 0, and
 * resizing does nothing.
 */
#include "engine/NullStream.h"

namespace kdt {

std::size_t TNullStream::Read(void* /*buffer*/, std::size_t count) {
  return count;
}

std::size_t TNullStream::Write(const void* /*buffer*/, std::size_t count) {
  return count;
}

std::int64_t TNullStream::Seek(std::int64_t /*offset*/, platform::SeekOrigin /*origin*/) {
  return 0;
}

void TNullStream::SetSize(std::int64_t /*size*/) {}

}  // namespace kdt
