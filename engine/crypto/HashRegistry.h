#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/crypto/HashDesc.h"

namespace kdt {

// Hash descriptors by algorithm number. Descriptors are not owned: they are
// constants that outlive every registry.
class THashRegistry {
public:
  static constexpr std::size_t Capacity = 9;

  // Refused, leaving the entry as it was, unless the descriptor carries the
  // expected signature, size and version and its own number is id.
  bool Register(THashAlgorithm id, const THashDesc& descriptor);

  // nullptr for a number above 8 or an empty entry.
  const THashDesc* FindById(THashAlgorithm id) const;
  // Names compare without regard to ASCII letter case, both cut to 19 characters.
  const THashDesc* FindByName(std::string_view name) const;

private:
  std::array<const THashDesc*, Capacity> entries_{};
};

// The process-wide registry, holding SHA-1 from its first use on.
const THashRegistry& BuiltInHashes();

const THashDesc* FindHash_by_Name(std::string_view name);
const THashDesc* FindHash_by_ID(THashAlgorithm id);

}  // namespace kdt
