#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace kdt::platform {

// Blocks of 2 MiB and more are mapped apart, aligned to 2 MiB and offered to
// the kernel for transparent huge pages: filling a directory of a few hundred
// thousand items then takes one page fault per 2 MiB instead of one per 4 KiB,
// which on a virtual machine costs more than the filling. Smaller blocks come
// from the heap. FreeLarge wants the size given to AllocateLarge.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes) noexcept;

// The allocator of the arrays that grow with an archive's item count.
template <class T>
struct TLargeArrayAllocator {
  using value_type = T;

  TLargeArrayAllocator() = default;
  template <class U>
  TLargeArrayAllocator(const TLargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(AllocateLarge(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept { FreeLarge(block, count * sizeof(T)); }

  template <class U>
  bool operator==(const TLargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using TLargeArray = std::vector<T, TLargeArrayAllocator<T>>;

}  // namespace kdt::platform
