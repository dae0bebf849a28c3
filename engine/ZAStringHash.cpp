/*
 * Maps wide strings to integers with chained buckets over one node vector. Any bucket that grows
 * past MaxChainLength switches to an open-addressed secondary index keyed by a per-table SipHash.
 * Add puts new nodes in front, so lookups and removals meet the newest node of a key first, both
 * in chains and in the index's per-key lists. Freed nodes form a free list through ChainNext,
 * which NewNode uses up before growing Items_. Once indexed, a bucket stays indexed until Clear;
 * BucketOf, through the virtual HashOf, picks the path on each call.
 */
#include "engine/ZAStringHash.h"

#include <algorithm>
#include <bit>
#include <random>
#include <utility>

namespace kdt {
namespace {

// One counter per thread, shared by every table on that thread and never reset here.
thread_local std::uint64_t keyComparisons = 0;

bool KeysEqual(std::u16string_view a, std::u16string_view b) {
  ++keyComparisons;
  return a == b;
}

// SipHash-2-4 of the key's code units in little-endian byte order.
class TSipHash {
public:
  TSipHash(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575),
        v1_(k1 ^ 0x646f72616e646f6d),
        v2_(k0 ^ 0x6c7967656e657261),
        v3_(k1 ^ 0x7465646279746573) {}

  // Packs four 16-bit units per 64-bit word, the first unit in the low bits. For example, a 5-unit
  // key compresses one full word, then a final word holding the fifth unit and the byte length 10
  // in its top byte.
  std::uint64_t Of(std::u16string_view key) {
    std::uint64_t word = 0;
    std::size_t units = 0;
    for (const char16_t unit : key) {
      word |= static_cast<std::uint64_t>(unit) << (16 * units);
      if (++units == 4) {
        Compress(word);
        word = 0;
        units = 0;
      }
    }
    Compress(word | (static_cast<std::uint64_t>(key.size() * 2) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 4; ++i) Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

private:
  void Compress(std::uint64_t word) {
    v3_ ^= word;
    Round();
    Round();
    v0_ ^= word;
  }
  void Round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13) ^ v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17) ^ v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
};

std::uint64_t RandomWord() {
  // Seeded once per thread. Each table's constructor draws two words, so each table gets its own
  // key.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

}  // namespace

// Clamping to one bucket keeps the modulo in BucketOf from dividing by zero.
TZAStringHash::TZAStringHash(std::uint32_t bucketCount)
    : ChainHeads_(std::max<std::uint32_t>(bucketCount, 1), NoItem),
      ChainLengths_(ChainHeads_.size(), 0),
      SecondaryKey_{RandomWord(), RandomWord()} {}

std::uint64_t TZAStringHash::KeyComparisons() {
  return keyComparisons;
}

std::uint32_t TZAStringHash::KeyedHashOf(std::u16string_view key) const {
  // Only the low 32 bits are kept. IndexedKey stores them, and masking them gives the home
  // position.
  return static_cast<std::uint32_t>(TSipHash(SecondaryKey_[0], SecondaryKey_[1]).Of(key));
}

std::size_t TZAStringHash::IndexedPosition(std::u16string_view key, std::uint32_t hash) const {
  const std::size_t mask = Secondary_.size() - 1;
  // The loop ends because PushIndexed keeps at least half the entries free, so every probe run
  // reaches an empty one.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const IndexedKey& entry = Secondary_[at];
    if (entry.Slot == NoItem) return at;
    if (entry.Hash == hash && KeysEqual(Items_[entry.Slot].ChainKey, key)) return at;
  }
}

void TZAStringHash::EraseIndexed(std::size_t position) {
  const std::size_t mask = Secondary_.size() - 1;
  std::size_t hole = position;
  for (std::size_t at = (hole + 1) & mask; Secondary_[at].Slot != NoItem; at = (at + 1) & mask) {
    // An entry moves into the hole unless its home lies after the hole.
    const std::size_t home = Secondary_[at].Hash & mask;
    // Distances wrap around the table. With mask 63 and the hole at 10, an entry at 12 whose home
    // is 9 gives 3 >= 2 and moves; an entry whose home is 11 gives 1 < 2 and stays.
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      Secondary_[hole] = Secondary_[at];
      hole = at;
    }
  }
  Secondary_[hole] = IndexedKey{};
  --SecondaryCount_;
}

template <class Self>
auto& TZAStringHash::LinkOf(Self& self, std::uint32_t bucket, const Match& match) {
  // Taking Self lets the const FindSlot and the changing RemoveMatch share one walk. The returned
  // reference lets RemoveMatch unlink in place.
  auto* link = &self.ChainHeads_[bucket];
  while (*link != NoItem) {
    auto& item = self.Items_[*link];
    if (KeysEqual(item.ChainKey, match.Key) && (match.AnyValue || item.ChainValue == match.Value)) {
      break;
    }
    link = &item.ChainNext;
  }
  return *link;
}

std::uint32_t TZAStringHash::FindSlot(std::u16string_view key) const {
  const std::uint32_t bucket = BucketOf(key);
  if (!IsBucketIndexed(bucket)) return LinkOf(*this, bucket, {key, true, 0});
  return Secondary_[IndexedPosition(key, KeyedHashOf(key))].Slot;
}

std::uint32_t TZAStringHash::NewNode(THashItem item) {
  std::uint32_t slot = FreeItems_;
  if (slot == NoItem) {
    slot = static_cast<std::uint32_t>(Items_.size());
    Items_.push_back(std::move(item));
  } else {
    // Reuses the most recently freed node by taking it off the free list threaded through
    // ChainNext.
    FreeItems_ = Items_[slot].ChainNext;
    Items_[slot] = std::move(item);
  }
  return slot;
}

void TZAStringHash::FreeNode(std::uint32_t slot) {
  THashItem& item = Items_[slot];
  // A freed node is reachable only from the free list until NewNode fills it again.
  item.ChainKey.clear();
  item.ChainNext = FreeItems_;
  FreeItems_ = slot;
}

void TZAStringHash::PushIndexed(std::uint32_t slot) {
  // Grows before inserting so that at most half the entries are used. At size 64 with 32 keys, the
  // 33rd key doubles the size to 128; an empty index starts at 64. Old entries are placed again
  // using their stored Hash.
  if (2 * (SecondaryCount_ + 1) > Secondary_.size()) {
    platform::TLargeArray<IndexedKey> old(std::max<std::size_t>(2 * Secondary_.size(), 64));
    old.swap(Secondary_);
    const std::size_t mask = Secondary_.size() - 1;
    for (const IndexedKey& entry : old) {
      if (entry.Slot == NoItem) continue;
      std::size_t at = entry.Hash & mask;
      while (Secondary_[at].Slot != NoItem) at = (at + 1) & mask;
      Secondary_[at] = entry;
    }
  }
  const std::uint32_t hash = KeyedHashOf(Items_[slot].ChainKey);
  IndexedKey& entry = Secondary_[IndexedPosition(Items_[slot].ChainKey, hash)];
  // A new key claims the free entry. An existing key keeps its entry and only gets a new list
  // head.
  if (entry.Slot == NoItem) {
    entry.Hash = hash;
    ++SecondaryCount_;
  }
  Items_[slot].ChainNext = entry.Slot;
  entry.Slot = slot;
}

void TZAStringHash::IndexBucket(std::uint32_t bucket) {
  std::vector<std::uint32_t> chain;
  // The chain runs newest first because Add inserts each node at the head.
  for (std::uint32_t slot = ChainHeads_[bucket]; slot != NoItem; slot = Items_[slot].ChainNext) {
    chain.push_back(slot);
  }
  // Oldest first, so that each key's list ends up newest first.
  for (auto slot = chain.rbegin(); slot != chain.rend(); ++slot) PushIndexed(*slot);
  ChainHeads_[bucket] = NoItem;
  // The marker keeps this bucket indexed for every later Add, lookup and removal until Clear.
  ChainLengths_[bucket] = IndexedBucket;
}

void TZAStringHash::Add(std::u16string key, std::int32_t value) {
  const std::uint32_t bucket = BucketOf(key);
  // The node's ChainNext starts at the old head. PushIndexed overwrites it for indexed buckets.
  const std::uint32_t slot = NewNode({ChainHeads_[bucket], std::move(key), value});
  if (IsBucketIndexed(bucket)) {
    PushIndexed(slot);
    return;
  }
  ChainHeads_[bucket] = slot;
  // The 17th node of a chain triggers indexing, so no chain holds more than 16 nodes.
  if (++ChainLengths_[bucket] > MaxChainLength) IndexBucket(bucket);
}

void TZAStringHash::Clear() {
  // The bucket count and the secondary key stay the same, and every bucket goes back to chained.
  std::fill(ChainHeads_.begin(), ChainHeads_.end(), NoItem);
  std::fill(ChainLengths_.begin(), ChainLengths_.end(), 0);
  Secondary_.clear();
  SecondaryCount_ = 0;
  Items_.clear();
  FreeItems_ = NoItem;
}

const THashItem* TZAStringHash::Find(std::u16string_view key) const {
  const std::uint32_t slot = FindSlot(key);
  return slot == NoItem ? nullptr : &Items_[slot];
}

std::uint32_t TZAStringHash::HashOf(std::u16string_view key) const {
  std::uint32_t hash = 0;
  // For example, "ab" gives 0x61 after the first unit, then rotl(0x61, 2) ^ 0x62 = 0x1E6.
  for (const char16_t unit : key) hash = std::rotl(hash, 2) ^ unit;
  return hash;
}

bool TZAStringHash::Modify(std::u16string_view key, std::int32_t value) {
  // Changes only the newest node with the key. Older equal keys keep their values.
  const std::uint32_t slot = FindSlot(key);
  if (slot == NoItem) return false;
  Items_[slot].ChainValue = value;
  return true;
}

void TZAStringHash::Remove(std::u16string_view key) {
  RemoveMatch({key, true, 0});
}

void TZAStringHash::Remove(std::u16string_view key, std::int32_t value) {
  RemoveMatch({key, false, value});
}

void TZAStringHash::RemoveMatch(const Match& match) {
  const std::uint32_t bucket = BucketOf(match.Key);
  if (IsBucketIndexed(bucket)) {
    RemoveIndexed(match);
    return;
  }
  std::uint32_t& link = LinkOf(*this, bucket, match);
  const std::uint32_t slot = link;
  if (slot == NoItem) return;
  // link is either the bucket head or the previous node's ChainNext, so this one store unlinks the
  // node.
  link = Items_[slot].ChainNext;
  --ChainLengths_[bucket];
  FreeNode(slot);
}

void TZAStringHash::RemoveIndexed(const Match& match) {
  const std::size_t position = IndexedPosition(match.Key, KeyedHashOf(match.Key));
  IndexedKey& entry = Secondary_[position];
  if (entry.Slot == NoItem) return;
  const std::uint32_t newest = entry.Slot;
  if (match.AnyValue || Items_[newest].ChainValue == match.Value) {
    entry.Slot = Items_[newest].ChainNext;
    // The key's list is now empty, so its index entry is removed by shifting the run back.
    if (entry.Slot == NoItem) EraseIndexed(position);
    FreeNode(newest);
    return;
  }
  // Every node of this list holds the key; only the values need comparing.
  std::uint32_t* link = &Items_[newest].ChainNext;
  while (*link != NoItem && Items_[*link].ChainValue != match.Value)
    link = &Items_[*link].ChainNext;
  const std::uint32_t slot = *link;
  // No node with the key holds this value, so nothing changes.
  if (slot == NoItem) return;
  *link = Items_[slot].ChainNext;
  FreeNode(slot);
}

std::int32_t TZAStringHash::ValueOf(std::u16string_view key) const {
  const THashItem* item = Find(key);
  return item == nullptr ? -1 : item->ChainValue;
}

}  // namespace kdt
