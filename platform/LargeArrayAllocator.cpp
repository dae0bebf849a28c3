#include "platform/LargeArrayAllocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace kdt::platform {
namespace {

constexpr std::size_t HugePageSize = std::size_t{2} << 20;

std::size_t MappedSize(std::size_t bytes) {
  return (bytes + HugePageSize - 1) / HugePageSize * HugePageSize;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < HugePageSize) return ::operator new(bytes);
  const std::size_t size = MappedSize(bytes);
  if (size < bytes || size + HugePageSize < size) throw std::bad_alloc();
  // One huge page more than needed, so that an aligned run lies inside; the
  // ends beyond it go back at once.
  void* const mapped =
      ::mmap(nullptr, size + HugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + HugePageSize - 1) & ~(HugePageSize - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::size_t tail = start + HugePageSize - aligned;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only advice: without huge pages the block works the same.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (bytes < HugePageSize) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, MappedSize(bytes));
}

}  // namespace kdt::platform
