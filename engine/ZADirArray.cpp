/*
 * Keeps the archive's directory items in a growable store whose slots past the used count are held
 * empty, beside an index of lowercased names that must run parallel to the items, entry i naming
 * item i. SetItem and SetItemName are the only ways names enter the index, and both append only at
 * its end, so Assign and Append set items from first to last. Range checks go through
 * CheckedIndex, which throws before anything changes.
 */
#include "engine/ZADirArray.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/ZAConst.h"
#include "engine/ZAExcept.h"
#include "platform/TextCase.h"

namespace kdt {
namespace {

// GrowBy_ doubles on each growth, up to this cap.
constexpr std::int32_t MaxGrowBy = 10000;

}  // namespace

void TZADirArray::SetCount(std::int32_t count) {
  if (count < 0) throw std::invalid_argument("negative item count");
  if (count > AllocatedCount()) {
    // Example: an empty store with GrowBy_ 500 and count 3 gets GrowBy_ 1000 and 1000 slots; a
    // later count of 1001 gives GrowBy_ 2000 and max(1000 + 2000, 1001) = 3000 slots.
    GrowBy_ = std::min(GrowBy_ * 2, MaxGrowBy);
    const std::int64_t capacity =
        std::max<std::int64_t>(AllocatedCount() + std::int64_t{GrowBy_}, count);
    ItemStore_.reserve(static_cast<std::size_t>(capacity));
    ItemStore_.resize(static_cast<std::size_t>(capacity));
  } else if (count == 0) {
    ItemStore_ = {};
  } else if (count < UsedCount_) {
    // Dropped slots are emptied so that growing back within the storage finds empty items without
    // a reset.
    ResetSlots(count, UsedCount_);
  }
  UsedCount_ = count;
}

TDirItem TZADirArray::GetItem(std::int32_t index) const {
  return ItemStore_[CheckedIndex(index, NativeError::GetItemIndex)];
}

TDirItem& TZADirArray::GetItemPtr(std::int32_t index) {
  return ItemStore_[CheckedIndex(index, NativeError::GetItemPtrIndex)];
}

const TDirItem& TZADirArray::GetItemPtr(std::int32_t index) const {
  return ItemStore_[CheckedIndex(index, NativeError::GetItemPtrIndex)];
}

void TZADirArray::SetItem(std::int32_t index, TDirItem item) {
  const std::size_t at = CheckedIndex(index, NativeError::SetItemIndex);
  const std::int32_t nameCount = NameIndex_.GetCount();
  // A name may only replace an indexed one or be appended right after the last, which keeps entry
  // i for item i.
  if (index > nameCount) throw EZAException(NativeError::SetItemBeyondNames, nullptr);
  std::u16string name = platform::LowerCase(item.StoredName);
  if (index < nameCount) {
    NameIndex_.Update(index, std::move(name));
  } else {
    NameIndex_.Add(std::move(name));
  }
  ItemStore_[at] = std::move(item);
}

void TZADirArray::Assign(const TZADirArray& other) {
  // Clear would empty the source as well.
  if (&other == this) return;
  Clear();
  SetCount(other.UsedCount_);
  for (std::int32_t i = 0; i < other.UsedCount_; ++i) {
    SetItem(i, other.ItemStore_[static_cast<std::size_t>(i)]);
  }
}

void TZADirArray::Append(const TZADirArray& other) {
  // The appended names go behind ours, so ours must all be there.
  if (NameIndex_.GetCount() < UsedCount_) throw EZAException(NativeError::SetItemBeyondNames, nullptr);
  const std::int32_t first = UsedCount_;
  const std::int32_t added = other.UsedCount_;
  SetCount(first + added);
  for (std::int32_t i = 0; i < added; ++i) {
    SetItem(first + i, other.ItemStore_[static_cast<std::size_t>(i)]);
  }
}

void TZADirArray::DeleteItem(std::int32_t index) {
  // The name entry removed is the one IndexOf finds for the stored name. Later items then move
  // down one slot, and SetCount empties the freed last slot, or releases the storage when no item
  // is left.
  const auto at = static_cast<std::ptrdiff_t>(CheckedIndex(index, NativeError::DeleteItemIndex));
  const std::int32_t named =
      NameIndex_.IndexOf(ItemStore_[static_cast<std::size_t>(at)].StoredName);
  if (named >= 0) NameIndex_.Delete(named);
  std::move(ItemStore_.begin() + at + 1, ItemStore_.begin() + UsedCount_, ItemStore_.begin() + at);
  SetCount(UsedCount_ - 1);
}

void TZADirArray::ClearTags() {
  for (std::int32_t i = 0; i < UsedCount_; ++i)
    ItemStore_[static_cast<std::size_t>(i)].IsTagged = false;
}

bool TZADirArray::FileExists(std::u16string_view name, std::int32_t& index) {
  index = NameIndex_.IndexOf(name);
  return index >= 0;
}

void TZADirArray::SetItemName(std::int32_t index, std::u16string name) {
  TDirItem& item = GetItemPtr(index);
  const std::int32_t named = NameIndex_.IndexOf(item.StoredName);
  // The item's current name must be unindexed or indexed at this same index; an unindexed name is
  // appended at the end of the index.
  if (named >= 0 && named != index) throw EZAException(NativeError::NameIndexedElsewhere, nullptr);
  std::u16string lowered = platform::LowerCase(name);
  if (named < 0) {
    NameIndex_.Add(std::move(lowered));
  } else {
    NameIndex_.Update(index, std::move(lowered));
  }
  item.StoredName = std::move(name);
}

void TZADirArray::Clear() {
  ResetSlots(0, UsedCount_);
  UsedCount_ = 0;
  NameIndex_.Clear();
}

std::size_t TZADirArray::CheckedIndex(std::int32_t index, std::int32_t nativeError) const {
  if (index < 0 || index >= UsedCount_) throw EZAException(nativeError, nullptr);
  return static_cast<std::size_t>(index);
}

void TZADirArray::ResetSlots(std::int32_t first, std::int32_t last) {
  std::fill(ItemStore_.begin() + first, ItemStore_.begin() + last, TDirItem{});
}

}  // namespace kdt
