#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DirItem.h"
#include "engine/ZAHashedStringList.h"
#include "platform/LargeArrayAllocator.h"

namespace kdt {

// The central directory of an open archive, in directory order, with an index
// of the lowercased item names kept parallel to the items. Index errors throw
// EZAException without a component; a failed call changes nothing.
class TZADirArray {
public:
  TZADirArray() = default;
  TZADirArray(const TZADirArray&) = delete;
  TZADirArray& operator=(const TZADirArray&) = delete;

  std::int32_t GetCount() const { return UsedCount_; }
  // Items that come into use are empty; a count of 0 releases the storage.
  // The name index is left to the caller.
  void SetCount(std::int32_t count);

  TDirItem GetItem(std::int32_t index) const;
  TDirItem& GetItemPtr(std::int32_t index);
  const TDirItem& GetItemPtr(std::int32_t index) const;
  void SetItem(std::int32_t index, TDirItem item);

  void Assign(const TZADirArray& other);
  void Append(const TZADirArray& other);
  void DeleteItem(std::int32_t index);
  void ClearTags();
  // Ignores letter case; a name held by several items gives the last of them.
  bool FileExists(std::u16string_view name, std::int32_t& index);
  void SetItemName(std::int32_t index, std::u16string name);
  // Empties the directory but keeps the storage.
  void Clear();

  std::int32_t AllocatedCount() const { return static_cast<std::int32_t>(ItemStore_.size()); }
  std::int32_t GrowBy() const { return GrowBy_; }

private:
  std::size_t CheckedIndex(std::int32_t index, std::int32_t nativeError) const;
  void ResetSlots(std::int32_t first, std::int32_t last);

  // Slots at and beyond UsedCount_ are empty items.
  platform::TLargeArray<TDirItem> ItemStore_;
  TZAHashedStringList NameIndex_;
  std::int32_t GrowBy_ = 500;
  std::int32_t UsedCount_ = 0;
};

}  // namespace kdt
