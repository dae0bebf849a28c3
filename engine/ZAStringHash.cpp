#include "engine/ZAStringHash.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kdt {

TZAStringHash::TZAStringHash(std::uint32_t bucketCount)
    : ChainHeads_(std::max<std::uint32_t>(bucketCount, 1), NoItem) {}

template <class Self>
auto& TZAStringHash::LinkOf(Self& self, const Match& match) {
  auto* link = &self.ChainHeads_[self.HashOf(match.Key) % self.BucketCount()];
  while (*link != NoItem) {
    auto& item = self.Items_[*link];
    if (item.ChainKey == match.Key && (match.AnyValue || item.ChainValue == match.Value)) break;
    link = &item.ChainNext;
  }
  return *link;
}

void TZAStringHash::Add(std::u16string key, std::int32_t value) {
  std::uint32_t& head = ChainHeads_[HashOf(key) % BucketCount()];
  THashItem item{head, std::move(key), value};
  std::uint32_t slot = FreeItems_;
  if (slot == NoItem) {
    slot = static_cast<std::uint32_t>(Items_.size());
    Items_.push_back(std::move(item));
  } else {
    FreeItems_ = Items_[slot].ChainNext;
    Items_[slot] = std::move(item);
  }
  head = slot;
}

void TZAStringHash::Clear() {
  std::fill(ChainHeads_.begin(), ChainHeads_.end(), NoItem);
  Items_.clear();
  FreeItems_ = NoItem;
}

const THashItem* TZAStringHash::Find(std::u16string_view key) const {
  const std::uint32_t slot = LinkOf(*this, {key, true, 0});
  return slot == NoItem ? nullptr : &Items_[slot];
}

std::uint32_t TZAStringHash::HashOf(std::u16string_view key) const {
  std::uint32_t hash = 0;
  for (const char16_t unit : key) hash = std::rotl(hash, 2) ^ unit;
  return hash;
}

bool TZAStringHash::Modify(std::u16string_view key, std::int32_t value) {
  const std::uint32_t slot = LinkOf(*this, {key, true, 0});
  if (slot == NoItem) return false;
  Items_[slot].ChainValue = value;
  return true;
}

void TZAStringHash::Remove(std::u16string_view key) {
  Unlink(LinkOf(*this, {key, true, 0}));
}

void TZAStringHash::Remove(std::u16string_view key, std::int32_t value) {
  Unlink(LinkOf(*this, {key, false, value}));
}

void TZAStringHash::Unlink(std::uint32_t& link) {
  const std::uint32_t slot = link;
  if (slot == NoItem) return;
  THashItem& item = Items_[slot];
  link = item.ChainNext;
  item.ChainKey.clear();
  item.ChainNext = FreeItems_;
  FreeItems_ = slot;
}

std::int32_t TZAStringHash::ValueOf(std::u16string_view key) const {
  const THashItem* item = Find(key);
  return item == nullptr ? -1 : item->ChainValue;
}

}  // namespace kdt
