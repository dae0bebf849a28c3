#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LargeArrayAllocator.h"

namespace kdt {

// One node of a chain; ChainNext is the position of the next node in the
// table's node store, or TZAStringHash::NoItem.
struct THashItem {
  std::uint32_t ChainNext;
  std::u16string ChainKey;
  std::int32_t ChainValue;
};

// Chained hash table from wide strings to integers. Nodes live in one vector
// linked by position, so a lookup never allocates and freed nodes are reused.
//
// HashOf is weak: an archive can hold any number of distinct names with one
// hash. A bucket whose chain grows past MaxChainLength therefore moves its
// keys into a secondary index under a keyed hash nobody outside the process
// can predict, where each key leads to its own list of equal-key nodes (newest
// first). Results are those of the plain chains; only the cost is bounded.
class TZAStringHash {
public:
  static constexpr std::uint32_t NoItem = 0xFFFFFFFF;
  static constexpr std::uint8_t MaxChainLength = 16;

  // A count of 0 is taken as 1.
  explicit TZAStringHash(std::uint32_t bucketCount);
  TZAStringHash(const TZAStringHash&) = delete;
  TZAStringHash& operator=(const TZAStringHash&) = delete;
  virtual ~TZAStringHash() = default;

  // Equal keys are not merged: the newest node hides the older ones.
  void Add(std::u16string key, std::int32_t value);
  void Clear();
  // The newest node with exactly this key, or nullptr.
  const THashItem* Find(std::u16string_view key) const;
  virtual std::uint32_t HashOf(std::u16string_view key) const;
  // False when no node has the key.
  bool Modify(std::u16string_view key, std::int32_t value);
  // Removes the newest node with the key.
  void Remove(std::u16string_view key);
  // Removes the newest node with the key and this value.
  void Remove(std::u16string_view key, std::int32_t value);
  // -1 when no node has the key.
  std::int32_t ValueOf(std::u16string_view key) const;

  std::uint32_t BucketCount() const { return static_cast<std::uint32_t>(ChainHeads_.size()); }
  // Whether the bucket's keys live in the secondary index.
  bool IsBucketIndexed(std::uint32_t bucket) const {
    return ChainLengths_[bucket] == IndexedBucket;
  }
  // Key comparisons made by every table on the calling thread so far: what a
  // test counts to show that lookups stay short whatever the keys.
  static std::uint64_t KeyComparisons();

private:
  static constexpr std::uint8_t IndexedBucket = 0xFF;
  static_assert(MaxChainLength < IndexedBucket);

  struct Match {
    std::u16string_view Key;
    bool AnyValue;
    std::int32_t Value;
  };
  // An entry of the secondary index: the newest node of one key, and the
  // key's keyed hash, kept so that growing the index hashes no key again.
  // The index is open-addressed: no allocation per key, one probe run per
  // lookup, and deletion by shifting the run back instead of leaving marks.
  struct IndexedKey {
    std::uint32_t Slot = NoItem;
    std::uint32_t Hash = 0;
  };

  std::uint32_t BucketOf(std::u16string_view key) const { return HashOf(key) % BucketCount(); }
  // The chain link (head or ChainNext) that holds the first matching node, or
  // the empty link at the end of the chain; for buckets still chained.
  template <class Self>
  static auto& LinkOf(Self& self, std::uint32_t bucket, const Match& match);
  std::uint32_t FindSlot(std::u16string_view key) const;
  std::uint32_t NewNode(THashItem item);
  void FreeNode(std::uint32_t slot);
  std::uint32_t KeyedHashOf(std::u16string_view key) const;
  // The secondary index's entry of the key, or the free entry where it would go.
  std::size_t IndexedPosition(std::u16string_view key, std::uint32_t hash) const;
  void EraseIndexed(std::size_t position);
  // Makes slot the newest node of its key in the secondary index.
  void PushIndexed(std::uint32_t slot);
  void IndexBucket(std::uint32_t bucket);
  void RemoveMatch(const Match& match);
  void RemoveIndexed(const Match& match);

  std::vector<std::uint32_t> ChainHeads_;
  // Nodes in each chained bucket, or IndexedBucket.
  std::vector<std::uint8_t> ChainLengths_;
  platform::TLargeArray<THashItem> Items_;
  std::uint32_t FreeItems_ = NoItem;
  std::uint64_t SecondaryKey_[2];
  // Empty, or a power of two of entries of which at most half are used.
  platform::TLargeArray<IndexedKey> Secondary_;
  std::size_t SecondaryCount_ = 0;
};

}  // namespace kdt
