#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ZAStringHash.h"
#include "platform/LargeArrayAllocator.h"

namespace kdt {

// A list of wide strings whose lookups go through hash tables of the
// lowercased entries. The tables are built lazily, so lookups are not const.
class TZAHashedStringList {
public:
  // The new entry's index.
  std::int32_t Add(std::u16string s);
  void Update(std::int32_t index, std::u16string s);
  void Delete(std::int32_t index);
  void Clear();
  // Lookups ignore letter case; -1 when absent. Among equal entries the
  // most recently added one is found.
  std::int32_t IndexOf(std::u16string_view s);
  // Matches the part of each entry before its first "=".
  std::int32_t IndexOfName(std::u16string_view s);
  void UpdateValueHash();
  void UpdateNameHash();

  const std::u16string& Get(std::int32_t index) const;
  std::int32_t GetCount() const { return static_cast<std::int32_t>(Strings_.size()); }
  // The whole-entry table, or nullptr while there is none.
  const TZAStringHash* ValueHash() const { return ValueHash_ ? &*ValueHash_ : nullptr; }

private:
  std::size_t CheckedIndex(std::int32_t index) const;

  platform::TLargeArray<std::u16string> Strings_;
  std::optional<TZAStringHash> ValueHash_;
  std::optional<TZAStringHash> NameHash_;
  bool ValueHashValid_ = true;
  bool NameHashValid_ = false;
};

}  // namespace kdt
