#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/crypto.h>

namespace kdt {

// Wipes every block it hands back, so key material and password copies do not
// outlive their owners in freed memory (vector growth included).
template <class T>
struct TCleansingAllocator {
  using value_type = T;

  TCleansingAllocator() noexcept = default;
  template <class U>
  TCleansingAllocator(const TCleansingAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    OPENSSL_cleanse(block, count * sizeof(T));
    std::allocator<T>{}.deallocate(block, count);
  }

  template <class U>
  bool operator==(const TCleansingAllocator<U>&) const noexcept {
    return true;
  }
};

using TSecureBytes = std::vector<std::uint8_t, TCleansingAllocator<std::uint8_t>>;

}  // namespace kdt
